// A render setting: everything a user chooses about one render of one plug-in, in one record with one spelling.
//
// A setting can be given in four places: an option of `texhost render` (and of the other commands that share it),
// a key of the live preview's render query and of the page's address, and a key of a look file (presets.h). All
// four read it through here:
//
//   - the key table (setting_keys()) gives each setting its one name: `--value-range` on the command line,
//     `value-range=` in a query or an address, "value-range" in a look file, with the help text `--help` shows.
//     Older spellings (`range`, `value_range` ...) are still read, as aliases, and never written.
//   - one parser per kind of value (a size, a region, a range, a number ...) reads the text of every surface, and
//     its message names the setting as the surface spells it ("bad --value-range ..." on the command line, "bad
//     value-range ..." in a query).
//   - RenderSetting::apply(Look) starts a setting from a preset or a look file, to_look() turns it back into one,
//     request() makes the renderer's RenderRequest, and validate() checks what depends on the plug-in.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "host/image/encoding.h"
#include "host/image/geometry.h"
#include "host/look/presets.h"
#include "host/look/setting_keys.h"
#include "host/plugin/plugin_host.h"
#include "host/render/renderer.h"

namespace texhost {

using SettingWarning = std::function<void(const std::string&)>;

// Everything about one render of one plug-in.
struct RenderSetting {
    int width = 512;
    int height = 512;
    int subtype = 0;
    ParamValues params;  // the whole block; empty: the plug-in's defaults
    Region region;
    float z = 0.0f;
    NormalSource normal_from = NormalSource::Height;
    ValueEncoding value;          // range, bit depth and ramp of a value image
    NormalMapEncoding normal_map; // strength, orientation and bit depth of a normal map
    ExrEncoding exr;
    uint64_t seed = 0;
    bool antialias = true;
    int aa = 1;  // N x N samples per pixel by the host (host/render/supersample.h)
    // A layered look's layers above the base, and its roughness (presets.h); whether it tiles.
    std::vector<LookLayer> layers;
    std::optional<LookRoughness> roughness;
    std::optional<bool> tileable;
    std::string tiling;
    std::optional<Window> crop;
    int threads = 0;
    double time_limit = 0.0;

    // Sets one setting from its text as `surface` gave it (`shown` is the key as given, for messages); the
    // sub-type is read against `info`. Throws SettingError.
    void set(Setting setting, std::string_view text, std::string_view shown, const PluginInfo* info);

    // Takes the look's sub-type, parameters and whatever else it sets.
    void apply(const Look& look);
    // The look of this setting: sub-type, parameters, ramp, range (unless 0,1), region, normals and strength
    // (unless 1).
    Look to_look(std::string name, std::string description = {}) const;

    // Checks what depends on the plug-in: a parameter block of the plug-in's length. A sub-type the plug-in does
    // not name is passed on with a warning (strict: a SettingError).
    void validate(const PluginInfo& info, const SettingWarning& warn, bool strict = false) const;

    // The renderer's request for this setting (no progress callback, stop token or normals choice).
    RenderRequest request() const;
};

// Turns a plug-in's "Wrap X" and "Wrap Y" switches on in `params`; false when it has neither.
bool set_wraps(const PluginInfo& info, ParamValues& params);

// The look applied as every surface applies a preset: RenderSetting::apply(look), and a tileable look's wraps on.
void apply_look(RenderSetting& setting, const Look& look, const PluginInfo& info);

// A look resolved to the keys of the render query and the page's address, each value as text those keys read:
// "subtype" (the index), "params" (every slot but the blanks, by slot number), and whichever of "ramp" (always
// its stops, also for a named ramp), "value-range", "region", "normal-from", "normal-strength" and "aa" the look
// sets (a tileable look's wraps are among the params). The setting is the defaults with apply_look(), the code
// `texhost render --preset` runs, so a client that sets these keys renders what the preset renders without knowing what a preset holds.
// A layered look's layers are under "layers", in a look file's form (look_layers_json); those of a tileable look
// have their "Wrap X" and "Wrap Y" switches on in their "params" (as the base has), for each layer whose plug-in
// `layer_info` knows and has them.
using LayerPluginInfo = std::function<const PluginInfo*(const std::string& plugin)>;
Json look_setting_json(const Look& look, const PluginInfo& info, const ParamValues& defaults,
                       const LayerPluginInfo& layer_info = {});

// The region a width x height image shows of `region` when the region was not chosen for that image (the default
// square, or a look's): a texture unit spans as many pixels across as down. The region keeps its extent along the
// image's longer side and its centre; its extent along the shorter side follows the image (512x256 over the
// default -1,-1,1,1 shows -1,-0.5,1,0.5). A square image, or a region already of the image's shape, is returned
// unchanged, bit for bit.
Region aspect_region(const Region& region, int width, int height);

// The region a render shows when the user chose none: aspect_region(), unless that would cut short an axis that
// the plug-in's "Wrap X" or "Wrap Y" switch repeats (the cut axis is y for a wide image, x for a tall one): that
// axis must hold its whole period for the image to tile, so the region is kept as it is and *stretched is set.
Region unchosen_region(const Region& region, int width, int height, const PluginInfo& info, const ParamValues& params,
                       bool* stretched = nullptr);

}  // namespace texhost
