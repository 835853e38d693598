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
//         "normal-strength": 1                     the normal map's strength
//       }
//     ]
//   }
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
};

using LookWarning = std::function<void(const std::string&)>;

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
