/*
 * Reads a render request's URL-decoded (key, value) pairs into a checked RenderQuery against the
 * served plug-ins, and throws a 400 RequestError for the first thing it will not take.
 * parse_render_query first refuses repeated keys and any setting given under two spellings. It
 * then picks the plug-in by its exact file name, starts from that plug-in's defaults and the
 * default size, and applies a preset if one is named. Every other key is read through read_param,
 * read_layers or the setting key table. Only after all keys are read does it check the size limit,
 * validate the whole setting, sort the out-of-range slots and bound "OSA".
 */
#include "host/serve/query.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>

#include "host/base/text.h"
#include "host/look/bit_diagram.h"

namespace texhost::serve {

// Every refusal in this file is built here, so each one carries status 400.
RequestError bad_request(const std::string& message) { return RequestError(400, message); }

namespace {

// Requests name a plug-in; they never give a path. Only the names found in the folder exist.
std::size_t find_plugin(std::span<const QueryPlugin> plugins, std::string_view name) {
    // Only an exact, case-sensitive match counts here. "VAPORTEX", "vaportex.so" and any path are
    // unknown, unlike a layer's plug-in, which find_layer_plugin also matches ignoring case.
    for (std::size_t k = 0; k < plugins.size(); ++k)
        if (plugins[k].name == name) return k;
    // Joins every served name in folder order with ", ", for example "graintex, loomtex,
    // masontex".
    std::string known;
    for (const QueryPlugin& p : plugins) known += (known.empty() ? "" : ", ") + p.name;
    // echo quotes the request's own text. The tests show it cut to 64 characters followed by "..."
    // and control characters shown as \xNN.
    throw bad_request("unknown plug-in '" + echo(name) + "' (this server has: " + known + ")");
}

// p.<slot>=TEXT: the slot's value, read by its type code.
void read_param(const PluginInfo& info, const std::string& key, const std::string& value, RenderQuery& q) {
    // The caller only sends keys that start with "p.", so the slot number is what follows. "p.x"
    // parses as no number and "p.-1" as a negative one, and the next check refuses both.
    const std::optional<int> slot = parse_int(std::string_view(key).substr(2));
    // For a plug-in with 12 slots, "p.12" is refused with "(slots 0 to 11)". A plug-in with no
    // parameters gets "(it has none)" instead of a range.
    if (!slot || *slot < 0 || *slot >= static_cast<int>(info.params.size()))
        throw bad_request("'" + echo(key) + "' names no parameter of " + info.display_name +
                          (info.params.empty() ? " (it has none)"
                                               : " (slots 0 to " + std::to_string(info.params.size() - 1) + ")"));
    const ParamInfo& p = info.params[static_cast<std::size_t>(*slot)];
    // The length is checked before any parsing: a 70-character value is refused, not cut down to
    // 64 and read.
    if (value.size() > kMaxQueryValue) throw bad_request("the value of \"" + p.name + "\" is too long");
    bool out_of_range = false;
    // A value outside the declared minimum and maximum is still stored; the parser only sets
    // out_of_range. Text it cannot read throws ParamError, which is passed on with the same
    // message as a 400.
    try {
        q.setting.params[static_cast<std::size_t>(*slot)] = parse_param_text(p, value, &out_of_range);  // a diagram too
    } catch (const ParamError& e) {
        throw bad_request(e.what());
    }
    // A slot may already be listed by the preset check, so duplicates can appear here.
    // parse_render_query removes them after sorting.
    if (out_of_range) q.out_of_range.push_back(*slot);
}

// The look parser's message without its "look file layers, " (or ": ") start: the query names the fault itself.
constexpr std::string_view kLayersSource = "layers";

// Turns "look file layers, X" or "look file layers: X" into "bad layers: X". The prefix is cut by
// its length plus the two separator characters; any other message keeps its full text.
std::string layers_fault(const LookError& e) {
    std::string_view m = e.what();
    const std::string start = "look file " + std::string(kLayersSource);
    if (m.starts_with(start + ", ") || m.starts_with(start + ": ")) m.remove_prefix(start.size() + 2);
    return "bad layers: " + std::string(m);
}

// layers=JSON: the look's layers, each checked against the served plug-in it names.
std::vector<LookLayer> read_layers(const std::string& text, std::span<const QueryPlugin> plugins,
                                   const QueryLimits& limits) {
    // Compared before the JSON is parsed, so the look parser never sees more than 4096 bytes. This
    // refusal has no "bad layers:" start.
    if (text.size() > kMaxQueryLayersText)
        throw bad_request("the layers are too long (at most " + std::to_string(kMaxQueryLayersText) + " bytes)");
    std::vector<LookLayer> layers;
    try {
        // kLayersSource is given as the parser's source name, so layers_fault can strip it from
        // the parser's messages.
        layers = parse_look_layers(text, kLayersSource);
    } catch (const LookError& e) {
        throw bad_request(layers_fault(e));
    }
    // The count is only known after parsing: nine valid layers give "9 layers; at most 8 on this
    // server".
    if (layers.size() > kMaxQueryLayers)
        throw bad_request("bad layers: " + std::to_string(layers.size()) + " layers; at most " +
                          std::to_string(kMaxQueryLayers) + " on this server");
    for (std::size_t k = 0; k < layers.size(); ++k) {
        LookLayer& layer = layers[k];
        // Layers are numbered from 1 in messages, so the first layer reads "layer 1".
        const std::string which = "bad layers: layer " + std::to_string(k + 1);
        // Uses the same lookup as the render path: trimmed, then by file name in any case, then by
        // display name.
        const QueryPlugin* plugin = find_layer_plugin(plugins, layer.plugin);
        if (!plugin) {
            std::string known;
            for (const QueryPlugin& p : plugins) known += (known.empty() ? "" : ", ") + p.name;
            throw bad_request(which + ": unknown plug-in '" + echo(layer.plugin) + "' (this server has: " + known + ")");
        }
        Look look;
        try {
            // Applies the layer's sub-type and named parameters to that plug-in's defaults. The
            // resulting parameters are also what the "OSA" bound below reads.
            look = layer_look(layer, *plugin->info, plugin->defaults);
        } catch (const LookError& e) {
            // "look file layers, entry "layer N": WHAT": the layer is named here, with its plug-in.
            const std::string_view m = e.what();
            // Keeps only what follows the first ": ", so the parser's own label for the layer is
            // replaced by "layer N (file name)". A message without ": " is kept whole.
            const std::size_t colon = m.find(": ");
            throw bad_request(which + " (" + plugin->name + "): " +
                              std::string(colon == std::string_view::npos ? m : m.substr(colon + 2)));
        }
        // The bound applies to each layer's resolved parameters, as it does to the base after the
        // loop, so no layer can ask for more samples than the base may.
        if (const std::optional<int> osa = osa_slot(*plugin->info)) {
            const int32_t count = look.params[static_cast<std::size_t>(*osa)].i;
            if (count > limits.max_osa)
                throw bad_request(which + " (" + plugin->name + "): \"OSA\" " + std::to_string(count) +
                                  " is above this server's limit of " + std::to_string(limits.max_osa));
        }
        // The stored name becomes the served file name, so " graintex " and "VaporTex" are kept as
        // "graintex" and "vaportex".
        layer.plugin = plugin->name;
    }
    return layers;
}

}  // namespace

// Three passes, so an exact match on the trimmed file name wins over any case-insensitive match,
// and file names win over display names. For example, "VaporTex" finds vaportex on the second
// pass. Entries with a null info are skipped only in the display-name pass.
const QueryPlugin* find_layer_plugin(std::span<const QueryPlugin> plugins, std::string_view name) {
    const std::string_view wanted = trim(name);
    for (const QueryPlugin& p : plugins)
        if (p.name == wanted) return &p;
    for (const QueryPlugin& p : plugins)
        if (iequals(p.name, wanted)) return &p;
    for (const QueryPlugin& p : plugins)
        if (p.info && iequals(p.info->display_name, wanted)) return &p;
    return nullptr;
}

RenderQuery parse_render_query(const QueryParams& params, std::span<const QueryPlugin> plugins,
                               const QueryLimits& limits) {
    // The map catches repeated keys (emplace returns false). It also makes the reading loop below
    // go in sorted key order, not the order given, so p.10 is read before p.4.
    std::map<std::string, std::string> query;
    for (const auto& [key, value] : params)
        if (!query.emplace(key, value).second) throw bad_request("'" + echo(key) + "' is given more than once");
    // A setting under two of its spellings is given twice too.
    for (const SettingKey& k : setting_keys()) {
        // Counts how many of a setting's spellings (its key and up to two aliases) are present.
        // Range and value-range together are refused under k.key, the setting's own spelling,
        // "value-range".
        int spellings = 0;
        for (std::string_view name : {k.key, k.alias_a, k.alias_b})
            spellings += !name.empty() && query.count(std::string(name));
        if (spellings > 1) throw bad_request("'" + std::string(k.key) + "' is given more than once");
    }

    const auto plugin = query.find("plugin");
    // Checked before anything else, so an empty query is refused as giving no plug-in.
    if (plugin == query.end()) throw bad_request("no plug-in given (plugin=NAME)");
    RenderQuery q;
    q.plugin = find_plugin(plugins, plugin->second);
    const PluginInfo& info = *plugins[q.plugin].info;
    RenderSetting& setting = q.setting;
    // The parameters start as the plug-in's defaults. This gives the vector the plug-in's slot
    // count, which read_param and the preset check index into.
    setting.params = plugins[q.plugin].defaults;
    // Both sides stay at default_size unless a size key changes them.
    setting.width = setting.height = limits.default_size;

    // A preset is the starting point that the other keys change, whatever their order.
    if (const auto preset = query.find("preset"); preset != query.end()) {
        // The preset is applied before the key loop wherever it appears in the query, so any p.N
        // or setting key changes it afterwards.
        if (preset->second.size() > kMaxQueryValue) throw bad_request("the preset name is too long");
        const Look* look = find_look(plugins[q.plugin].presets, preset->second);
        if (!look) throw bad_request("no preset '" + echo(preset->second) + "' for " + info.display_name);
        // apply_look writes the preset into the setting. The loop then formats each slot's new
        // value as text and reads it back, only to learn whether it lies outside the declared
        // range; the value read back is discarded. Blank spacer slots take no value and are
        // skipped.
        apply_look(setting, *look, info);
        for (const ParamInfo& p : info.params) {
            bool out_of_range = false;
            if (p.kind != ParamKind::Blank)
                parse_param_value(p, format_param_value(p, setting.params[static_cast<std::size_t>(p.slot)]),
                                  &out_of_range);
            if (out_of_range) q.out_of_range.push_back(p.slot);
        }
    }

    // plugin and preset were handled above. Every remaining key is read once, in sorted order.
    for (const auto& [key, value] : query) {
        if (key == "plugin" || key == "preset") continue;
        if (key == "layers") {
            // Replaces the preset's layers entirely; "[]" leaves none.
            setting.layers = read_layers(value, plugins, limits);
            // A preset's roughness from a layer that is no longer there: from the composite height.
            if (setting.roughness && setting.roughness->from > static_cast<int>(setting.layers.size()))
                setting.roughness->from = -1;
            continue;
        }
        if (key.starts_with("p.")) {
            // Any key starting with "p.", even "p.x", goes here and is refused by read_param if it
            // names no slot.
            read_param(info, key, value, q);
        } else if (key == "kind") {
            // Only these five exact words are taken; any other case or spelling is refused.
            if (value == "value") q.kind = ImageKind::Value;
            else if (value == "normal") q.kind = ImageKind::Normal;
            else if (value == "colour") q.kind = ImageKind::Colour;
            else if (value == "height") q.kind = ImageKind::Height;
            else if (value == "roughness") q.kind = ImageKind::Roughness;
            else throw bad_request("bad kind '" + echo(value) + "' (value, normal, colour, height or roughness)");
        } else if (key == "format") {
            if (value == "png") q.format = ResponseFormat::Png;
            else if (value == "exr") q.format = ResponseFormat::Exr;
            else throw bad_request("bad format '" + echo(value) + "' (png or exr)");
        } else if (key == "download") {
            if (value != "0" && value != "1") throw bad_request("bad download '" + echo(value) + "' (0 or 1)");
            // Only "0" or "1" is taken; any other text was refused on the line above.
            q.download = value == "1";
        } else if (const SettingKey* k = find_setting_key(key, kQuery)) {
            // Every other key is a setting, read as the command line reads it.
            const std::size_t longest = k->setting == Setting::Ramp     ? kMaxQueryRamp
                                        : k->setting == Setting::Region ? kMaxQueryRegion
                                                                        : kMaxQueryValue;
            // The bound depends on the setting: 1024 characters for a ramp, 256 for a region and
            // 64 for anything else. A 300-character region or a 2000-character ramp is refused
            // before it is read.
            if (value.size() > longest) throw bad_request("the " + std::string(k->key) + " is too long");
            try {
                // The spelling used in the query is passed along, so the messages name it, as in
                // "bad normal_from 'slope'".
                setting.set(k->setting, value, key, &info);
            } catch (const SettingError& e) {
                throw bad_request(e.what());
            }
        } else {
            // Anything that is neither a known key nor "p.N" is refused, for example "colour".
            throw bad_request("unknown query parameter '" + echo(key) + "'");
        }
    }
    // The server's own bounds: its largest image, and only the sub-types the plug-in names.
    if (setting.width > limits.max_size || setting.height > limits.max_size)
        throw bad_request("image size " + echo(query.at("size")) + " is out of range: each side 1 to " +
                          std::to_string(limits.max_size) + " pixels on this server");
    try {
        // Runs once, after every key, so it checks the final combination of sub-type and settings
        // rather than each key alone.
        setting.validate(info, {}, true);
    } catch (const SettingError& e) {
        throw bad_request(e.what());
    }
    // Keys are read in sorted order (p.10 before p.8), and the preset check may list a slot again.
    // Sorting and removing duplicates turns {10, 8} into {8, 10}, the ascending order RenderQuery
    // promises.
    std::sort(q.out_of_range.begin(), q.out_of_range.end());
    q.out_of_range.erase(std::unique(q.out_of_range.begin(), q.out_of_range.end()), q.out_of_range.end());

    // The sample count is what makes a render expensive: it is bounded by the server, not by the declared range.
    if (const std::optional<int> osa = osa_slot(info)) {
        // Read from the final parameters, so an "OSA" coming from a preset or the defaults is
        // bounded as well. 2147483647 against a limit of 4 is refused.
        const int32_t count = setting.params[static_cast<std::size_t>(*osa)].i;
        if (count > limits.max_osa)
            throw bad_request("\"OSA\" " + std::to_string(count) + " is above this server's limit of " +
                              std::to_string(limits.max_osa));
    }
    return q;
}

}  // namespace texhost::serve
