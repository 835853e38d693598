// Looks: named sets of everything that makes a render look like a material — sub-type, parameter values, colour
// ramp, value range, region and normals — kept as readable JSON files.
//
// One file per plug-in holds its presets; `texhost render --save-params FILE` writes a file of the same form with
// the look of one render, and `--params FILE` reads it back:
//
//   {
//     "plugin": "MasonTex",                        the plug-in's display name: a file for another plug-in is refused
//     "parameters": {                              optional: what each parameter does, one line of text each, by
//       "Tiles X": "Bricks across ...",            display name; `texhost info`, the preview page and the manual
//       ...                                        show them
//     },
//     "gallery": [                                 optional: the renders `texhost gallery` adds for this plug-in,
//       {"label": "wide joints",                   each sub-type at the defaults with these parameters changed
//        "params": {"Space width": 0.2}}           (the same form as a preset's "params")
//     ],
//     "presets": [
//       {
//         "name": "red brick",                     required, unique in the file (ignoring case)
//         "description": "...",                    optional text
//         "subtype": "Shift",                      a sub-type name (any case) or index; default 0
//         "params": {"Tiles X": 4, "Hard Noise": true},
//                                                  display names, exactly as `texhost info` lists them; numbers for
//                                                  integer and float slots, true/false (or 0/1) for switches; the
//                                                  slots not named keep their defaults
//         "ramp": "brick",                         colour ramp text (host/image/ramp.h): a name or stops
//         "value-range": [0, 1],                   the values at the ramp's ends (or black and white)
//         "region": [-1, -1, 1, 1],                the texture-space rectangle X0, Y0, X1, Y1
//         "normal-from": "height",                 "height" or "analytic"
//         "normal-strength": 1,                    the normal map's strength
//         "aa": 2,                                 N x N samples per pixel by the host (supersample.h)
//         "tileable": true,                        the look repeats seamlessly over its region: every layer's "Wrap X"
//                                                  and "Wrap Y" are turned on (false: it cannot tile; "tiling"
//                                                  then says why, e.g. "rings round one centre")
//         "layers": [...],                         optional: more layers stacked on this one (below)
//         "roughness": [0.4, 0.9],                 optional: the roughness channel, a constant or [LO, HI] through
//         "roughness-from": "height"               which "height" (the composite) or a layer (name or index) is
//                                                  mapped (default 0.6)
//       }
//     ]
//   }
//
// Layers. A look with "layers" is a stack: the look's own sub-type, parameters, ramp and value range are its first
// layer (index 0, the base, of the file's plug-in), and each entry of "layers" is one more (index 1, 2 ...), drawn
// over what is below it:
//
//   {"name": "grime",               optional; masks and messages name a layer by it
//    "plugin": "vaportex",          required: a plug-in by file name or display name (any of the five)
//    "subtype": ..., "params": {},  as a look's, read against that plug-in's descriptor when the look is rendered
//    "ramp": "...",                 its colour (a ramp as above); none: grey, the layer's value itself
//    "value-range": [0, 1],         the values at the ramp's ends
//    "levels": [0.2, 0.8, 1.5],     the fraction's black and white points and gamma: f' = ((f - B) / (W - B))^(1/G)
//    "region": [X0, Y0, X1, Y1],    its own texture-space rectangle (default the look's), then
//    "scale": [SX, SY], "offset": [OX, OY]     x' = x * SX + OX (a whole SX keeps a tileable look tileable)
//    "z": 0.5,                      its plane's z
//    "blend": "multiply",           mix, multiply, screen, overlay, add, subtract or height-max
//    "opacity": 0.4,                0 to 1
//    "mask": "bricks",              optional: an earlier layer (name or index) whose value scales the opacity
//    "mask-invert": true,           the mask's complement instead
//    "to": "colour"}                which channels it changes: "both" (default), "colour" or "height"
//
// Every layer gives a colour (its ramp at its fraction, or grey) and a height (its fraction, 0 to 1); the
// composite colour and height start from the base's and take each layer in turn (host/material/compose.h).
//
// The render settings a look holds (sub-type, ramp, value-range, region, normal-from, normal-strength) are spelled
// as everywhere else (setting_keys.h); the older spellings value_range, normal_from and normal_strength are still
// read. A file is checked against the plug-in's descriptor when it is read: unknown keys, parameter names (in
// "params", "parameters" and "gallery") or sub-types,
// values a slot cannot hold (a fraction for an integer), bad ramps, ranges or regions are errors that name the file
// and the entry. A value outside a parameter's declared range is passed on with a warning, as on the command line.
//
// The presets shipped with texhost are <file stem>.json (masontex.json for masontex.so) in the first folder that
// has one of: the `presets` folder beside the plug-in's folder (the build tree: plugins/ and presets/), the
// installed share/proctex/presets, and the build tree's presets/ beside the running program's folder.
#pragma once

#include <array>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "host/base/json.h"
#include "host/plugin/plugin_host.h"
#include "host/image/ramp.h"
#include "host/render/renderer.h"

namespace texhost {

// A look file that cannot be read or does not fit the plug-in; the message names the file and the entry.
class LookError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

using LookWarning = std::function<void(const std::string&)>;

// How a layer is drawn over what is below it (a below, b the layer, each 0 to 1).
enum class Blend {
    Mix,        // b
    Multiply,   // a * b
    Screen,     // 1 - (1 - a)(1 - b)
    Overlay,    // 2ab where a < 0.5, else 1 - 2(1 - a)(1 - b)
    Add,        // a + b, at most 1
    Subtract,   // a - b, at least 0
    HeightMax,  // the higher of the two heights, and the colour of the higher (softened over 0.04 of height)
};
const char* to_string(Blend blend);
std::optional<Blend> blend_named(std::string_view name);

// The channels a layer changes.
enum class LayerTarget { Both, Colour, Height };

// One layer above a look's base (see the top of this file).
struct LookLayer {
    std::string name;
    std::string plugin;
    Json subtype;  // as written (null: 0); read against the layer's plug-in when it is rendered
    Json params;   // as written (null: none)
    std::optional<Ramp> ramp;
    std::optional<std::array<double, 2>> value_range;
    std::optional<std::array<double, 3>> levels;
    std::optional<Region> region;
    std::array<double, 2> scale{1.0, 1.0};
    std::array<double, 2> offset{0.0, 0.0};
    float z = 0.0f;
    Blend blend = Blend::Mix;
    double opacity = 1.0;
    std::optional<int> mask;  // an earlier layer's index (0: the base)
    bool mask_invert = false;
    LayerTarget target = LayerTarget::Both;
    std::string source;  // for messages: the file it was read from,
    std::string label;   // and "LOOK, layer N"
};

// The roughness channel of a look: lo + (hi - lo) * source, the source the composite height (from < 0) or a layer.
struct LookRoughness {
    double lo = 0.6;
    double hi = 0.6;
    int from = -1;
};

struct Look {
    std::string name;
    std::string description;
    int subtype = 0;
    ParamValues params;  // the whole parameter block: the defaults with the look's values applied
    std::optional<Ramp> ramp;
    std::optional<std::array<double, 2>> value_range;
    std::optional<Region> region;
    std::optional<NormalSource> normal_from;
    std::optional<double> normal_strength;
    std::optional<int> aa;
    std::optional<bool> tileable;
    std::string tiling;  // why a look that is not tileable cannot tile
    std::vector<LookLayer> layers;
    std::optional<LookRoughness> roughness;
};

// The sub-type and parameters of a layer read against its plug-in (as a look's are): a Look of those alone.
// Throws LookError naming the layer.
Look layer_look(const LookLayer& layer, const PluginInfo& info, const ParamValues& defaults,
                const LookWarning& warn = {});

// One-line descriptions of a plug-in's parameters, by display name.
using ParamDocs = std::map<std::string, std::string, std::less<>>;

// One extra render of the gallery: a label and the parameters it changes, as `-p NAME=VALUE` takes them.
struct GalleryVariation {
    std::string label;
    std::vector<std::string> assignments;
};

// Everything a plug-in's file holds: its presets, its parameters' descriptions and its gallery renders.
struct PluginData {
    std::vector<Look> presets;
    ParamDocs param_docs;
    std::vector<GalleryVariation> gallery;
};

// Reads a whole file (the form above) for the plug-in described by `info`, whose default block is `defaults`.
// Throws LookError.
PluginData read_plugin_data(const std::filesystem::path& file, const PluginInfo& info, const ParamValues& defaults,
                            const LookWarning& warn = {});

// The same from text already read; `source` names it in messages.
PluginData parse_plugin_data(std::string_view text, std::string_view source, const PluginInfo& info,
                             const ParamValues& defaults, const LookWarning& warn = {});

// The looks of such a file alone (`--params FILE`). Throws LookError.
std::vector<Look> read_looks(const std::filesystem::path& file, const PluginInfo& info, const ParamValues& defaults,
                             const LookWarning& warn = {});

// The same from text already read; `source` names it in messages.
std::vector<Look> parse_looks(std::string_view text, std::string_view source, const PluginInfo& info,
                              const ParamValues& defaults, const LookWarning& warn = {});

// A look's "layers" list alone (the form above), from JSON text: how the live preview's query gives a look's
// layers. The labels are "layer 1", "layer 2" ...; a mask names the base "base" or 0. Each layer's plug-in,
// sub-type and parameters are only read here: layer_look() checks them against the plug-in. Throws LookError
// ("look file SOURCE, layer N: ...").
std::vector<LookLayer> parse_look_layers(std::string_view text, std::string_view source);

// Layers as a look file's "layers" list, as look_json() writes them.
Json look_layers_json(const std::vector<LookLayer>& layers);

// One look as a JSON object of the form above (parameters that differ from the defaults only).
Json look_json(const Look& look, const PluginInfo& info, const ParamValues& defaults);

// A whole file: {"plugin": ..., "presets": [...]}.
Json looks_file_json(const PluginInfo& info, const std::vector<Look>& looks, const ParamValues& defaults);

// The shipped presets file of a plug-in file (see the top of this file), or nullopt when there is none.
std::optional<std::filesystem::path> presets_file(const std::filesystem::path& plugin);

// The shipped file of a plug-in: empty when it has none. Throws LookError for a bad file.
PluginData plugin_data(const std::filesystem::path& plugin, const PluginInfo& info, const ParamValues& defaults,
                       const LookWarning& warn = {});

// The shipped presets of a plug-in: none when it has no presets file. Throws LookError for a bad file.
std::vector<Look> plugin_presets(const std::filesystem::path& plugin, const PluginInfo& info,
                                 const ParamValues& defaults, const LookWarning& warn = {});

// The look with this name (ignoring case and surrounding blanks), or null.
const Look* find_look(const std::vector<Look>& looks, std::string_view name);

}  // namespace texhost
