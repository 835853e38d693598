/*
 * Reads and writes the JSON look files that belong to a plug-in, and finds them on disk. Each file
 * names the plug-in by display name. It holds presets (looks), which may stack layers, plus
 * optional one-line parameter descriptions and a gallery of labelled parameter settings. Text goes
 * through parse_json, which checks syntax and duplicate keys, then parse_plugin_data. That hands
 * each entry to read_look, read_layers or read_variation, which check it against the PluginInfo
 * and throw a LookError naming the file and entry through Where. Parameter values become
 * command-line text and pass through parse_param_text, so both routes share one checker. look_json
 * and look_layers_json write looks back, leaving out values that equal the defaults.
 */
#include "host/look/presets.h"

#include <algorithm>

#include "host/look/bit_diagram.h"

#include <cmath>
#include <cstdint>
#include <fstream>
#include <optional>
#include <sstream>
#include <unordered_set>

#include "host/base/text.h"
#include "host/look/setting_keys.h"
#include "host/render/supersample.h"

#ifndef TEXHOST_INSTALL_DATADIR
// The data folder's name under the program's base folder, which presets_file searches when the
// build gives no other.
#define TEXHOST_INSTALL_DATADIR "share"
#endif

namespace texhost {

namespace {

// 4 << 20 is 4 × 1 048 576 = 4 194 304 bytes, that is 4 MiB; read_plugin_data stops reading as
// soon as the text grows past it.
constexpr std::size_t kMaxLookFileBytes = std::size_t{4} << 20;


// Where a fault lies, for messages: the file, and the entry once it is known.
struct Where {
    // The file as the caller names it; read_plugin_data passes the quoted path.
    std::string source;
    // Empty until the entry is known: first "entry N" by position, then the entry's own name once
    // read_look has read it.
    std::string entry;

    // Builds "look file SOURCE, ENTRY: WHAT", or "look file SOURCE: WHAT" while the entry is
    // empty, and always throws, so callers need no return after it.
    [[noreturn]] void fail(const std::string& what) const {
        throw LookError("look file " + source + (entry.empty() ? "" : ", " + entry) + ": " + what);
    }
};

// The entry's value for a setting under whichever of its spellings (setting.h) the entry uses, or null; a setting
// given under two spellings is an error.
const Json* setting_value(const Json& entry, Setting setting, const Where& where) {
    // The setting's main key and up to two aliases; an empty spelling is skipped, so a setting
    // with one spelling checks only that.
    const SettingKey& k = setting_key(setting);
    const Json* found = nullptr;
    for (std::string_view name : {k.key, k.alias_a, k.alias_b}) {
        if (name.empty()) continue;
        const auto v = entry.find(std::string(name));
        if (v == entry.end()) continue;
        // Reached only when a second spelling is present; the message uses the main key whichever
        // spellings clashed.
        if (found) where.fail(quoted_name(k.key) + " is given twice");
        found = &*v;
    }
    // Points into entry, so it is valid only while that Json lives unchanged.
    return found;
}

// A key of an entry: its own ("name", "description", "params") or a render setting's that a look holds.
bool look_key(const std::string& key) {
    // These keys are read straight from the entry; every other accepted key must be a spelling
    // that find_setting_key knows for look files.
    if (key == "name" || key == "description" || key == "params" || key == "layers" || key == "roughness" ||
        key == "roughness-from" || key == "tileable" || key == "tiling")
        return true;
    const SettingKey* k = find_setting_key(key, kLookFile);
    return k != nullptr;
}

double finite_number(const Json& v, const Where& where, const std::string& what) {
    // Integers pass as well and are read as doubles; anything else, such as a string "2", fails
    // with the given label.
    if (!v.is_number() || !std::isfinite(v.get<double>())) where.fail(what + " must be a finite number");
    return v.get<double>();
}

// The parameter with this display name, or a failure naming the file's entry; blank entries have no name to set.
const ParamInfo& named_param(const std::string& name, const PluginInfo& info, const Where& where) {
    const ParamInfo* p = info.find_param(name);
    // A Blank parameter is refused just as an unknown name is, so a file can never write into its
    // slot.
    if (!p || p->kind == ParamKind::Blank)
        where.fail("unknown parameter " + quoted_name(name) + " for " + quoted_name(info.display_name) +
                   " (names as texhost info lists them)");
    return *p;
}

// A JSON parameter value as the text the command line would give it, so that one reader checks both.
std::string param_text(const Json& v, const ParamInfo& p, const Where& where) {
    // true/false fits only a switch and becomes "on"/"off", the words the command-line reader
    // takes.
    if (v.is_boolean()) {
        if (p.kind != ParamKind::Switch) where.fail(quoted_name(p.name) + " is not a switch: give it a number");
        return v.get<bool>() ? "on" : "off";
    }
    // Only a diagram parameter takes a string; a string for any other parameter falls through to
    // the failure below.
    if (v.is_string() && is_diagram_param(p)) return v.get<std::string>();  // "xx./.x./..x" (bit_diagram.h)
    if (v.is_number_integer()) return v.dump();  // the digits as given: no 64-bit number wraps on the way
    // A non-integer number is turned into text by number_text before the shared reader sees it.
    if (v.is_number()) return number_text(v.get<double>());
    where.fail(quoted_name(p.name) + " must be a number" + (p.kind == ParamKind::Switch ? " or true/false" : "") +
               (is_diagram_param(p) ? " or a diagram such as \"xx./.x./..x\"" : ""));
}


// to_string indexes this table by a Blend's value, and blend_named casts the index k back to
// Blend, so position k must be the Blend whose value is k.
constexpr const char* kBlendNames[] = {"mix", "multiply", "screen", "overlay", "add", "subtract", "height-max"};

// [A, B] or [A, B, C] of finite numbers.
template <std::size_t N>
std::array<double, N> number_array(const Json& v, const Where& where, const std::string& what) {
    // The list must hold exactly N items, and each one is checked by finite_number under the same
    // label.
    if (!v.is_array() || v.size() != N) where.fail(what + " must be a list of " + std::to_string(N) + " numbers");
    std::array<double, N> out{};
    for (std::size_t k = 0; k < N; ++k) out[k] = finite_number(v[k], where, what);
    return out;
}

Region read_region(const Json& g, const Where& where) {
    // Four numbers in the order x0, y0, x1, y1, the order look_layers_json writes them back in.
    const auto c = number_array<4>(g, where, "\"region\"");
    const Region region{c[0], c[1], c[2], c[3]};
    try {
        // check_region raises SettingError, and it is thrown again as a LookError so that the file
        // and entry appear in the message.
        check_region(region, "\"region\"", g.dump());
    } catch (const SettingError& e) {
        where.fail(e.what());
    }
    return region;
}

std::array<double, 2> read_value_range(const Json& v, const Where& where) {
    const auto r = number_array<2>(v, where, "\"value-range\"");
    try {
        // The range rules live in check_value_range; only the error type changes here, as with
        // regions.
        check_value_range(r[0], r[1], "\"value-range\"", v.dump());
    } catch (const SettingError& e) {
        where.fail(e.what());
    }
    return r;
}

Ramp read_ramp(const Json& r, const Where& where) {
    // Only text is accepted; Ramp::parse decides what text is valid, and its RampError is thrown
    // again through where.fail.
    if (!r.is_string()) where.fail("\"ramp\" must be ramp text, e.g. \"grey\" or \"0:#000000,1:#ffffff\"");
    try {
        return Ramp::parse(r.get<std::string>());
    } catch (const RampError& e) {
        where.fail(e.what());
    }
}

// A reference to a layer by name or index, among the first `count` layers (names[k] is layer k's name).
int layer_reference(const Json& v, const std::vector<std::string>& names, std::size_t count, const Where& where,
                    const std::string& what) {
    if (v.is_number_integer()) {
        // nlohmann stores non-negative integers as unsigned, so only a signed value below 0 counts
        // as negative; reading it as uint64 would wrap.
        const bool negative = v.is_number_integer() && !v.is_number_unsigned() && v.get<std::int64_t>() < 0;
        // An index is accepted only in [0, count), so with names {"base", "clouds"} and count 2, 1
        // is accepted and 2 falls through to the last failure.
        if (!negative && v.get<std::uint64_t>() < count) return static_cast<int>(v.get<std::uint64_t>());
    } else if (v.is_string()) {
        // Names are matched trimmed and in any case, and an unnamed layer (empty name) never
        // matches, so it can be reached only by index. For example " Clouds" finds "clouds".
        for (std::size_t k = 0; k < count; ++k)
            if (!names[k].empty() && iequals(names[k], trim(v.get<std::string>()))) return static_cast<int>(k);
    } else {
        where.fail(what + " must be a layer's name or index");
    }
    where.fail(what + " " + v.dump() + " is not an earlier layer (0 is the base)");
}

// Reads a list of layer objects, checking each field. subtype and params are kept as raw JSON,
// because the layer's plug-in is known only by name here; layer_look checks them later against
// that plug-in's info.
std::vector<LookLayer> read_layers(const Json& list, const std::string& look_name, const std::string& base_name,
                                   const Where& look_where) {
    if (!list.is_array()) look_where.fail("\"layers\" must be a list of layer objects");
    std::vector<LookLayer> layers;
    // Index 0 is the base under base_name, so list item k becomes index k + 1 for "mask", and no
    // layer may take the base's name.
    std::vector<std::string> names{base_name};
    for (std::size_t k = 0; k < list.size(); ++k) {
        const Json& e = list[k];
        const std::string ordinal = "layer " + std::to_string(k + 1);
        // Messages name the layer 1-based, after the look's entry when there is one, e.g. "entry
        // \"x\", layer 2".
        Where where{look_where.source, look_where.entry.empty() ? ordinal : look_where.entry + ", " + ordinal};
        if (!e.is_object()) where.fail("is not an object");
        LookLayer layer;
        // Every key is checked before any value is read, so a misspelt key is reported even if a
        // later value is also bad.
        for (const auto& [key, unused] : e.items()) {
            static const char* const kKeys[] = {"name",   "plugin", "subtype", "params", "ramp",    "value-range",
                                                "levels", "region", "scale",   "offset", "z",       "blend",
                                                "opacity", "mask",  "mask-invert", "to"};
            if (std::none_of(std::begin(kKeys), std::end(kKeys), [&](const char* n) { return key == n; }))
                where.fail("unknown key " + quoted_name(key));
        }
        if (const auto n = e.find("name"); n != e.end()) {
            if (!n->is_string() || trim(n->get<std::string>()).empty()) where.fail("\"name\" must be text");
            layer.name = std::string(trim(n->get<std::string>()));
            // Names are unique in any case against the base and all earlier layers; unnamed layers
            // leave "" in names, which never equals a trimmed non-empty name.
            for (const std::string& other : names)
                if (iequals(other, layer.name)) where.fail("two layers are named " + quoted_name(layer.name));
        }
        const auto plugin = e.find("plugin");
        // plugin is the one required key: it must be non-blank text, either a file name or a
        // display name.
        if (plugin == e.end() || !plugin->is_string() || trim(plugin->get<std::string>()).empty())
            where.fail("has no \"plugin\" (a plug-in's file or display name)");
        layer.plugin = std::string(trim(plugin->get<std::string>()));
        if (const auto v = e.find("subtype"); v != e.end()) {
            if (!v->is_string() && !v->is_number_integer()) where.fail("\"subtype\" must be a sub-type name or index");
            // Stored as given (name or integer); the range is not checked here.
            layer.subtype = *v;
        }
        if (const auto v = e.find("params"); v != e.end()) {
            if (!v->is_object()) where.fail("\"params\" must be an object of display names and values");
            layer.params = *v;
        }
        if (const auto v = e.find("ramp"); v != e.end()) layer.ramp = read_ramp(*v, where);
        if (const auto v = e.find("value-range"); v != e.end()) layer.value_range = read_value_range(*v, where);
        if (const auto v = e.find("levels"); v != e.end()) {
            const auto l = number_array<3>(*v, where, "\"levels\"");
            // BLACK == WHITE would leave no span to map, and GAMMA must be strictly positive; the
            // values are already known to be finite.
            if (l[0] == l[1] || !(l[2] > 0.0)) where.fail("\"levels\" must be [BLACK, WHITE, GAMMA], BLACK != WHITE, GAMMA > 0");
            layer.levels = l;
        }
        if (const auto v = e.find("region"); v != e.end()) layer.region = read_region(*v, where);
        if (const auto v = e.find("scale"); v != e.end()) {
            layer.scale = number_array<2>(*v, where, "\"scale\"");
            // Either axis being 0 fails; negative scales pass.
            if (layer.scale[0] == 0.0 || layer.scale[1] == 0.0) where.fail("\"scale\" must not be 0");
        }
        if (const auto v = e.find("offset"); v != e.end()) layer.offset = number_array<2>(*v, where, "\"offset\"");
        if (const auto v = e.find("z"); v != e.end()) {
            const double z = finite_number(*v, where, "\"z\"");
            // The value is stored as float, so magnitudes above 1e30 are refused to keep it well
            // inside float's finite range.
            if (std::fabs(z) > 1e30) where.fail("\"z\" is out of range");
            layer.z = static_cast<float>(z);
        }
        if (const auto v = e.find("blend"); v != e.end()) {
            // A non-string gives nullopt, so it fails with the same message as an unknown name.
            const std::optional<Blend> b = v->is_string() ? blend_named(v->get<std::string>()) : std::nullopt;
            if (!b) where.fail("\"blend\" must be one of mix, multiply, screen, overlay, add, subtract, height-max");
            layer.blend = *b;
        }
        if (const auto v = e.find("opacity"); v != e.end()) {
            layer.opacity = finite_number(*v, where, "\"opacity\"");
            if (layer.opacity < 0.0 || layer.opacity > 1.0) where.fail("\"opacity\" must be 0 to 1");
        }
        // names holds the base and the layers before this one, so a mask can only point backwards,
        // never at its own layer or a later one.
        if (const auto v = e.find("mask"); v != e.end())
            layer.mask = layer_reference(*v, names, names.size(), where, "\"mask\"");
        if (const auto v = e.find("mask-invert"); v != e.end()) {
            if (!v->is_boolean()) where.fail("\"mask-invert\" must be true or false");
            layer.mask_invert = v->get<bool>();
        }
        if (const auto v = e.find("to"); v != e.end()) {
            // A non-string becomes "", which matches nothing and fails; both "colour" and "color"
            // are accepted.
            const std::string t = v->is_string() ? v->get<std::string>() : std::string();
            if (t == "both") layer.target = LayerTarget::Both;
            else if (t == "colour" || t == "color") layer.target = LayerTarget::Colour;
            else if (t == "height") layer.target = LayerTarget::Height;
            else where.fail("\"to\" must be \"both\", \"colour\" or \"height\"");
        }
        // Kept so that later checks on this layer, such as layer_look, can name the file and the
        // layer.
        layer.source = where.source;
        layer.label = look_name.empty() ? ordinal : look_name + ", " + ordinal;
        // Pushed even when empty, so that names[k] stays the name of index k for the next layer's
        // mask.
        names.push_back(layer.name);
        layers.push_back(std::move(layer));
    }
    return layers;
}

// Checks one preset against the plug-in and returns it with params starting from defaults.
// Settings are read through setting_value so that any of their spellings is accepted. Fails
// through where on the first error.
Look read_look(const Json& entry, const PluginInfo& info, const ParamValues& defaults, Where where,
               const LookWarning& warn) {
    if (!entry.is_object()) where.fail("is not an object");
    const auto name = entry.find("name");
    // Until the name is known, a failure names the entry by its position, as the caller's Where
    // gives it.
    if (name == entry.end() || !name->is_string() || trim(name->get<std::string>()).empty())
        where.fail("has no \"name\"");
    Look look;
    look.name = std::string(trim(name->get<std::string>()));
    where.entry = "entry " + quoted_name(look.name);
    for (const auto& [key, unused] : entry.items())
        if (!look_key(key)) where.fail("unknown key " + quoted_name(key));

    if (const auto d = entry.find("description"); d != entry.end()) {
        if (!d->is_string()) where.fail("\"description\" must be text");
        look.description = d->get<std::string>();
    }
    if (const Json* s = setting_value(entry, Setting::Subtype, where)) {
        // A plug-in with no sub-types still has one, number 0, so only 0 is valid for it.
        const std::int64_t named = std::max<std::int64_t>(static_cast<std::int64_t>(info.subtypes.size()), 1);
        const auto not_one = [&](const std::string& given) {
            where.fail("sub-type " + given + " is not one of " + quoted_name(info.display_name) + "'s sub-types");
        };
        if (s->is_string()) {
            try {
                look.subtype = parse_subtype(info, s->get<std::string>());
            } catch (const ParamError& e) {
                where.fail(printable(e.what()));
            }
            // A parsed name or number is still checked against the count; with 3 sub-types "3"
            // fails here.
            if (look.subtype < 0 || look.subtype >= named) not_one(std::to_string(look.subtype));
        } else if (s->is_number_integer()) {
            // Checked as the 64-bit number given, so that one beyond int's range is refused as written, not wrapped.
            const bool huge = s->is_number_unsigned() && s->get<std::uint64_t>() > static_cast<std::uint64_t>(named);
            const std::int64_t index = huge ? named : s->get<std::int64_t>();
            if (index < 0 || index >= named) not_one(s->dump());
            look.subtype = static_cast<int>(index);
        } else {
            where.fail("\"subtype\" must be a sub-type name or index");
        }
    }
    // Every slot starts at the defaults; only the parameters the file names are overwritten.
    look.params = defaults;
    if (const auto params = entry.find("params"); params != entry.end()) {
        if (!params->is_object()) where.fail("\"params\" must be an object of display names and values");
        for (const auto& [pname, value] : params->items()) {
            const ParamInfo* p = &named_param(pname, info, where);
            bool out_of_range = false;
            try {
                // param_text and parse_param_text apply the command-line rules; out_of_range is
                // set when the value is valid but beyond the parameter's range.
                look.params[static_cast<std::size_t>(p->slot)] = parse_param_text(*p, param_text(value, *p, where), &out_of_range);
            } catch (const ParamError& e) {
                where.fail(printable(e.what()));
            }
            // Out of range is only a warning, given when a warning callback is set; the value is
            // kept as written.
            if (out_of_range && warn)
                warn("look file " + where.source + ", " + where.entry + ": " + quoted_name(p->name) +
                     " lies outside its range " + number_text(p->min_value) + " to " + number_text(p->max_value) +
                     "; it is passed on unchanged");
        }
    }
    if (const Json* r = setting_value(entry, Setting::Ramp, where)) {
        if (!r->is_string()) where.fail("\"ramp\" must be ramp text, e.g. \"grey\" or \"0:#000000,1:#ffffff\"");
        try {
            look.ramp = Ramp::parse(r->get<std::string>());
        } catch (const RampError& e) {
            where.fail(e.what());
        }
    }
    if (const Json* v = setting_value(entry, Setting::ValueRange, where)) {
        // Same rules as read_value_range, but the key may be any spelling of the setting, and the
        // message asks for [LO, HI].
        if (!v->is_array() || v->size() != 2) where.fail("\"value-range\" must be [LO, HI]");
        const double lo = finite_number((*v)[0], where, "\"value-range\""), hi = finite_number((*v)[1], where, "\"value-range\"");
        try {
            check_value_range(lo, hi, "\"value-range\"", v->dump());
        } catch (const SettingError& e) {
            where.fail(e.what());
        }
        look.value_range = std::array<double, 2>{lo, hi};
    }
    if (const Json* g = setting_value(entry, Setting::Region, where)) {
        // As in read_region, four finite numbers x0, y0, x1, y1, then check_region.
        if (!g->is_array() || g->size() != 4) where.fail("\"region\" must be [X0, Y0, X1, Y1]");
        double c[4];
        for (std::size_t k = 0; k < 4; ++k) c[k] = finite_number((*g)[k], where, "\"region\"");
        const Region region{c[0], c[1], c[2], c[3]};
        try {
            check_region(region, "\"region\"", g->dump());
        } catch (const SettingError& e) {
            where.fail(e.what());
        }
        look.region = region;
    }
    if (const Json* n = setting_value(entry, Setting::NormalFrom, where)) {
        // A non-string gives nullopt and fails with the message below.
        look.normal_from = n->is_string() ? normal_source_named(n->get<std::string>()) : std::nullopt;
        if (!look.normal_from) where.fail("\"normal-from\" must be \"height\" or \"analytic\"");
    }
    if (const Json* s = setting_value(entry, Setting::NormalStrength, where))
        look.normal_strength = finite_number(*s, where, "\"normal-strength\"");
    if (const Json* a = setting_value(entry, Setting::Aa, where)) {
        // nlohmann keeps a plain 4 as unsigned, so most values take the second branch; capping it
        // at 1000 keeps huge values from wrapping negative in the signed n. A non-integer becomes
        // 0 and fails.
        const std::int64_t n = a->is_number_integer() && !a->is_number_unsigned() ? a->get<std::int64_t>()
                               : a->is_number_unsigned() ? std::min<std::uint64_t>(a->get<std::uint64_t>(), 1000) : 0;
        if (!a->is_number_integer() || n < 1 || n > kMaxSupersampling)
            where.fail("\"aa\" must be a whole number from 1 to " + std::to_string(kMaxSupersampling));
        look.aa = static_cast<int>(n);
    }
    if (const auto t = entry.find("tileable"); t != entry.end()) {
        if (!t->is_boolean()) where.fail("\"tileable\" must be true or false");
        look.tileable = t->get<bool>();
    }
    if (const auto t = entry.find("tiling"); t != entry.end()) {
        if (!t->is_string()) where.fail("\"tiling\" must be text");
        // Kept as text; its meaning is not checked here.
        look.tiling = t->get<std::string>();
    }
    // The base is called "base" here, so a layer cannot take that name, and "base" reaches index 0
    // in masks and roughness-from.
    if (const auto l = entry.find("layers"); l != entry.end()) look.layers = read_layers(*l, look.name, "base", where);
    const auto rough = entry.find("roughness");
    const auto rough_from = entry.find("roughness-from");
    if (rough != entry.end()) {
        LookRoughness r;
        if (rough->is_number()) {
            // A single number sets lo and hi alike; otherwise a [LO, HI] list is required.
            r.lo = r.hi = finite_number(*rough, where, "\"roughness\"");
        } else {
            const auto lh = number_array<2>(*rough, where, "\"roughness\"");
            r.lo = lh[0];
            r.hi = lh[1];
        }
        // Both ends must lie in [0, 1]; for example [0.2, 1.5] fails.
        if (r.lo < 0.0 || r.lo > 1.0 || r.hi < 0.0 || r.hi > 1.0) where.fail("\"roughness\" must lie from 0 to 1");
        look.roughness = r;
    }
    if (rough_from != entry.end()) {
        // roughness-from only refines a roughness already given, so it fails without one.
        if (!look.roughness) where.fail("\"roughness-from\" needs \"roughness\": [LO, HI]");
        if (rough_from->is_string() && iequals(trim(rough_from->get<std::string>()), "height")) {
            // -1 stands for the height; look_json writes roughness-from only when it is 0 or more.
            look.roughness->from = -1;
        } else {
            std::vector<std::string> names{"base"};
            for (const LookLayer& layer : look.layers) names.push_back(layer.name);
            // All layers count here, not only earlier ones: with layers "clouds" and "stones",
            // "stones" gives 2 and 0 gives the base.
            look.roughness->from = layer_reference(*rough_from, names, names.size(), where, "\"roughness-from\"");
        }
    }
    return look;
}

// "parameters": one line of text per display name.
ParamDocs read_param_docs(const Json& docs, const PluginInfo& info, const Where& where) {
    // Each key must be a parameter's display name, as named_param accepts it, and each value a
    // non-blank line.
    if (!docs.is_object()) where.fail("\"parameters\" must be an object of display names and descriptions");
    ParamDocs out;
    for (const auto& [pname, text] : docs.items()) {
        const ParamInfo& p = named_param(pname, info, where);
        if (!text.is_string() || trim(text.get<std::string>()).empty())
            where.fail("the description of " + quoted_name(p.name) + " must be text");
        const std::string line = text.get<std::string>();
        // A description containing a CR or LF fails, so each stays on one line.
        if (line.find_first_of("\r\n") != std::string::npos)
            where.fail("the description of " + quoted_name(p.name) + " must be one line");
        // Stored under the parameter's own name from info, not under the key as the file spells
        // it.
        out.emplace(p.name, line);
    }
    return out;
}

// One "gallery" entry: {"label": ..., "params": {...}}, its values checked as a look's are.
GalleryVariation read_variation(const Json& entry, const PluginInfo& info, Where where) {
    if (!entry.is_object()) where.fail("is not an object");
    const auto label = entry.find("label");
    if (label == entry.end() || !label->is_string() || trim(label->get<std::string>()).empty())
        where.fail("has no \"label\"");
    GalleryVariation variation{std::string(trim(label->get<std::string>())), {}};
    where.entry = "gallery entry " + quoted_name(variation.label);
    for (const auto& [key, unused] : entry.items())
        if (key != "label" && key != "params") where.fail("unknown key " + quoted_name(key));
    const auto params = entry.find("params");
    // A gallery entry must set at least one parameter; an empty params object fails.
    if (params == entry.end() || !params->is_object() || params->empty())
        where.fail("\"params\" must be an object of display names and values");
    for (const auto& [pname, value] : params->items()) {
        const ParamInfo& p = named_param(pname, info, where);
        const std::string text = param_text(value, p, where);
        try {
            // Parsed only to check it; the result is thrown away and the text is kept.
            parse_param_text(p, text);
        } catch (const ParamError& e) {
            where.fail(printable(e.what()));
        }
        // For example {"Octaves": 6} gives "Octaves=6", with the name spelled as info gives it.
        variation.assignments.push_back(p.name + "=" + text);
    }
    return variation;
}

// The message of a JSON library error without its "[json.exception.<kind>.<id>] " prefix.
std::string json_reason(const Json::exception& e) {
    const std::string_view what = e.what();
    // The prefix counts only when the text starts with '[' and has a "] "; otherwise the whole
    // message is kept.
    const auto end = what.starts_with('[') ? what.find("] ") : std::string_view::npos;
    // "[json.exception.parse_error.101] parse error at ..." becomes "parse error at ...".
    return std::string(end == std::string_view::npos ? what : what.substr(end + 2));
}

// The JSON events of a text, read only to find an object that gives one key twice.
class DuplicateKey : public Json::json_sax_t {
  public:
    std::optional<std::string> twice;  // the first key given twice, once found

    bool start_object(std::size_t) override {
        open_.emplace_back();
        return true;
    }
    bool key(string_t& k) override {
        // insert returns false for a key already in the innermost object, and that stops the
        // reading at once.
        if (open_.back().insert(k).second) return true;
        twice = k;
        return false;  // found: stop reading
    }
    bool end_object() override {
        open_.pop_back();
        return true;
    }
    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool start_array(std::size_t) override { return true; }
    bool end_array() override { return true; }
    // Returning false ends the reading with twice unset, so parse_json does not report it; syntax
    // errors were reported by the first reading.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

  private:
    // One set per open object, innermost last; arrays push nothing because only objects hold keys.
    std::vector<std::unordered_set<std::string>> open_;  // the keys seen so far in each object being read
};

// The text as JSON. Every error of the JSON library becomes one line naming the file: bad syntax, and numbers it
// cannot hold (1e400). An object that gives one key twice is refused too: the parser alone would keep the last
// silently, and a look would differ from what its file seems to say. (The check is a second, event-only reading:
// the parser's own callback form takes time quadratic in the length of an array of objects.)
Json parse_json(std::string_view text, const Where& file) {
    Json doc;
    try {
        // The first reading builds the document, and its exceptions carry both syntax faults and
        // numbers that cannot be held.
        doc = Json::parse(text.begin(), text.end());
    } catch (const Json::exception& e) {
        file.fail("not valid JSON: " + json_reason(e));
    }
    DuplicateKey duplicate;
    // Reached only for valid JSON; it fails only when the handler stopped on a key given twice.
    if (!Json::sax_parse(text.begin(), text.end(), &duplicate) && duplicate.twice)
        file.fail("the key " + quoted_name(*duplicate.twice) + " is given twice in one object");
    return doc;
}

// The folder above the one holding the running program: for P/bin/texhost it gives P. It is empty
// if the link cannot be read.
std::filesystem::path program_base() {
    std::error_code ec;
    // /proc/self/exe is Linux's link to the running executable; on error ec is set and the result
    // is empty.
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : exe.parent_path().parent_path();
}

}  // namespace

// Entry point for a look file's text. It checks the top-level keys, reads the presets, and then
// reads the optional parameter docs and gallery, so a bad preset is reported before either.
PluginData parse_plugin_data(std::string_view text, std::string_view source, const PluginInfo& info,
                             const ParamValues& defaults, const LookWarning& warn) {
    const Where file{std::string(source), {}};
    const Json doc = parse_json(text, file);
    if (!doc.is_object()) file.fail("is not a JSON object with \"plugin\" and \"presets\"");
    for (const auto& [key, unused] : doc.items())
        if (key != "plugin" && key != "presets" && key != "parameters" && key != "gallery")
            file.fail("unknown key " + quoted_name(key) + " (expected \"plugin\", \"parameters\", \"gallery\" and \"presets\")");
    const auto plugin = doc.find("plugin");
    if (plugin == doc.end() || !plugin->is_string()) file.fail("has no \"plugin\" (the plug-in's display name)");
    // The display name must match exactly, including case, so a file made for another plug-in is
    // refused.
    if (plugin->get<std::string>() != info.display_name)
        file.fail("is for " + quoted_name(plugin->get<std::string>()) + ", not for " + quoted_name(info.display_name));
    const auto list = doc.find("presets");
    if (list == doc.end() || !list->is_array()) file.fail("has no \"presets\" list");

    // Names are compared as find_look compares them (trimmed, any case), through a set: a file of many presets
    // loads in time linear in their number.
    PluginData data;
    std::unordered_set<std::string> names;
    data.presets.reserve(list->size());
    names.reserve(list->size());
    for (std::size_t k = 0; k < list->size(); ++k) {
        // Each entry starts out labelled by its 1-based position, until read_look learns its name.
        Look look = read_look((*list)[k], info, defaults, Where{file.source, "entry " + std::to_string(k + 1)}, warn);
        // Trimmed and lower-cased, so "Rust" and " rust" count as the same name, as they would in
        // find_look.
        if (!names.insert(lowercase(trim(look.name))).second) file.fail("two entries are named " + quoted_name(look.name));
        data.presets.push_back(std::move(look));
    }
    if (const auto docs = doc.find("parameters"); docs != doc.end())
        data.param_docs = read_param_docs(*docs, info, file);
    if (const auto gallery = doc.find("gallery"); gallery != doc.end()) {
        if (!gallery->is_array()) file.fail("\"gallery\" must be a list of {\"label\", \"params\"} objects");
        // Gallery labels are not checked for duplicates; entries are kept in file order.
        for (std::size_t k = 0; k < gallery->size(); ++k)
            data.gallery.push_back(
                read_variation((*gallery)[k], info, Where{file.source, "gallery entry " + std::to_string(k + 1)}));
    }
    return data;
}

std::vector<Look> parse_looks(std::string_view text, std::string_view source, const PluginInfo& info,
                              const ParamValues& defaults, const LookWarning& warn) {
    // Reads the whole file, keeping only the presets; the parameter docs and gallery are still
    // checked and can still fail.
    return parse_plugin_data(text, source, info, defaults, warn).presets;
}

PluginData read_plugin_data(const std::filesystem::path& file, const PluginInfo& info, const ParamValues& defaults,
                            const LookWarning& warn) {
    // The quoted path becomes the source, so every message names the file as shown to the user.
    const Where where{quoted(file), {}};
    std::error_code ec;
    // ec is set aside here: a path whose status cannot be read goes on to the open test below.
    if (std::filesystem::is_directory(file, ec)) where.fail("is a folder");
    std::ifstream in(file, std::ios::binary);
    if (!in) where.fail("cannot be read");
    std::string text;
    char buffer[65536];
    // read fails on the last partial block, but gcount still holds its bytes, so the loop runs
    // once more to keep them.
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        text.append(buffer, static_cast<std::size_t>(in.gcount()));
        // The test runs after each 64 KiB block, so an oversized file is refused after reading a
        // little past 4 MiB, not in full.
        if (text.size() > kMaxLookFileBytes) where.fail("is larger than 4 MiB");
    }
    // bad() tells a failed read apart from the normal end of file, which sets only eof and fail.
    if (in.bad()) where.fail("cannot be read");
    return parse_plugin_data(text, where.source, info, defaults, warn);
}

std::vector<Look> read_looks(const std::filesystem::path& file, const PluginInfo& info, const ParamValues& defaults,
                             const LookWarning& warn) {
    return read_plugin_data(file, info, defaults, warn).presets;
}

std::vector<LookLayer> parse_look_layers(std::string_view text, std::string_view source) {
    const Where where{std::string(source), {}};
    // A bare layers list with no look name, so labels are "layer N"; params and subtypes are not
    // checked against any plug-in.
    return read_layers(parse_json(text, where), {}, "base", where);
}

// Writes layers in the form read_layers reads, leaving out fields at their defaults: scale 1,
// offset 0, z 0, opacity 1, target Both.
Json look_layers_json(const std::vector<LookLayer>& layers) {
    Json list = Json::array();
    for (const LookLayer& l : layers) {
        Json j = Json::object();
        if (!l.name.empty()) j["name"] = l.name;
        j["plugin"] = l.plugin;
        // subtype and params were kept as raw JSON when read, so they are written back as they
        // came.
        if (!l.subtype.is_null()) j["subtype"] = l.subtype;
        if (!l.params.is_null()) j["params"] = l.params;
        if (l.ramp) j["ramp"] = l.ramp->text();
        if (l.value_range) j["value-range"] = {(*l.value_range)[0], (*l.value_range)[1]};
        if (l.levels) j["levels"] = {(*l.levels)[0], (*l.levels)[1], (*l.levels)[2]};
        if (l.region) j["region"] = {l.region->x0, l.region->y0, l.region->x1, l.region->y1};
        if (l.scale != std::array<double, 2>{1.0, 1.0}) j["scale"] = {l.scale[0], l.scale[1]};
        if (l.offset != std::array<double, 2>{0.0, 0.0}) j["offset"] = {l.offset[0], l.offset[1]};
        if (l.z != 0.0f) j["z"] = json_number(l.z);
        // blend is always written, even when it is mix.
        j["blend"] = to_string(l.blend);
        if (l.opacity != 1.0) j["opacity"] = l.opacity;
        // A mask is written as an index, which layer_reference accepts just as it accepts a name.
        if (l.mask) j["mask"] = *l.mask;
        if (l.mask_invert) j["mask-invert"] = true;
        if (l.target != LayerTarget::Both) j["to"] = l.target == LayerTarget::Colour ? "colour" : "height";
        list.push_back(std::move(j));
    }
    return list;
}

// Turns one look into an entry that read_look would accept, with only the parameters that differ
// from defaults.
Json look_json(const Look& look, const PluginInfo& info, const ParamValues& defaults) {
    Json out = {{"name", look.name}};
    if (!look.description.empty()) out["description"] = look.description;
    // A sub-type within info's list is written by name; otherwise a non-zero one is written as a
    // number, and 0 is left out.
    if (!info.subtypes.empty() && look.subtype >= 0 && look.subtype < static_cast<int>(info.subtypes.size()))
        out["subtype"] = info.subtypes[static_cast<std::size_t>(look.subtype)];
    else if (look.subtype != 0)
        out["subtype"] = look.subtype;
    Json params = Json::object();
    for (const ParamInfo& p : info.params) {
        const auto slot = static_cast<std::size_t>(p.slot);
        // Blank entries, slots past either array's end, and values equal to the default (compared
        // through .i for every kind) are left out.
        if (p.kind == ParamKind::Blank || slot >= look.params.size() || slot >= defaults.size() ||
            look.params[slot].i == defaults[slot].i)
            continue;
        const ParamSlot v = look.params[slot];
        // A switch holding 0 or 1 is written as true/false; any other switch value falls to the
        // last branch and is written as a number.
        if (p.kind == ParamKind::Switch && (v.i == 0 || v.i == 1)) params[p.name] = v.i == 1;
        else if (p.kind == ParamKind::Float) params[p.name] = json_number(v.f);
        else params[p.name] = v.i;
    }
    // Always written, as {} when nothing differs from the defaults.
    out["params"] = std::move(params);
    if (look.ramp) out["ramp"] = look.ramp->text();
    if (look.value_range) out["value-range"] = {(*look.value_range)[0], (*look.value_range)[1]};
    if (look.region) out["region"] = {look.region->x0, look.region->y0, look.region->x1, look.region->y1};
    if (look.normal_from) out["normal-from"] = to_string(*look.normal_from);
    if (look.normal_strength) out["normal-strength"] = *look.normal_strength;
    if (look.aa) out["aa"] = *look.aa;
    if (look.tileable) out["tileable"] = *look.tileable;
    if (!look.tiling.empty()) out["tiling"] = look.tiling;
    if (!look.layers.empty()) out["layers"] = look_layers_json(look.layers);
    if (look.roughness) {
        // A plain number when both ends match and no layer source is set; otherwise [LO, HI].
        if (look.roughness->lo == look.roughness->hi && look.roughness->from < 0)
            out["roughness"] = look.roughness->lo;
        else
            out["roughness"] = {look.roughness->lo, look.roughness->hi};
        if (look.roughness->from >= 0) out["roughness-from"] = look.roughness->from;
    }
    return out;
}

Json looks_file_json(const PluginInfo& info, const std::vector<Look>& looks, const ParamValues& defaults) {
    Json list = Json::array();
    for (const Look& look : looks) list.push_back(look_json(look, info, defaults));
    return Json{{"plugin", info.display_name}, {"presets", std::move(list)}};
}

std::optional<std::filesystem::path> presets_file(const std::filesystem::path& plugin) {
    // The file takes the plug-in's stem: a plug-in file "noise.so" looks for "noise.json".
    const std::string name = plugin.stem().string() + ".json";
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(plugin, ec);
    std::vector<std::filesystem::path> dirs;
    // First choice: a presets folder beside the plug-in's own folder, for D/lib/noise.so giving
    // D/presets.
    if (!ec) dirs.push_back(absolute.parent_path().parent_path() / "presets");
    if (const std::filesystem::path base = program_base(); !base.empty()) {
        // Then the installed data folder and a presets folder under the program's base, when the
        // base could be found.
        dirs.push_back(base / TEXHOST_INSTALL_DATADIR / "proctex" / "presets");
        dirs.push_back(base / "presets");
    }
    for (const std::filesystem::path& dir : dirs)
        if (std::filesystem::is_regular_file(dir / name, ec)) return dir / name;
    return std::nullopt;
}

PluginData plugin_data(const std::filesystem::path& plugin, const PluginInfo& info, const ParamValues& defaults,
                       const LookWarning& warn) {
    const std::optional<std::filesystem::path> file = presets_file(plugin);
    // No file gives empty data, not an error; a file that is found but bad still throws.
    return file ? read_plugin_data(*file, info, defaults, warn) : PluginData{};
}

std::vector<Look> plugin_presets(const std::filesystem::path& plugin, const PluginInfo& info,
                                 const ParamValues& defaults, const LookWarning& warn) {
    return plugin_data(plugin, info, defaults, warn).presets;
}

// Indexes kBlendNames by the enum's value; see the rule on that table.
const char* to_string(Blend blend) { return kBlendNames[static_cast<int>(blend)]; }

std::optional<Blend> blend_named(std::string_view name) {
    for (std::size_t k = 0; k < std::size(kBlendNames); ++k)
        if (iequals(trim(name), kBlendNames[k])) return static_cast<Blend>(k);
    return std::nullopt;
}

// Checks a layer's subtype and params against its plug-in's info by reading them as a look entry;
// other layer fields are not included.
Look layer_look(const LookLayer& layer, const PluginInfo& info, const ParamValues& defaults, const LookWarning& warn) {
    // The label names the look in messages, e.g. entry "rust, layer 2"; an empty label becomes
    // "layer".
    Json entry = {{"name", layer.label.empty() ? std::string("layer") : layer.label}};
    if (!layer.subtype.is_null()) entry["subtype"] = layer.subtype;
    if (!layer.params.is_null()) entry["params"] = layer.params;
    return read_look(entry, info, defaults, Where{layer.source, {}}, warn);
}

// Returns the first look whose trimmed name matches in any case, or null; the pointer points into
// looks and holds only while it is unchanged.
const Look* find_look(const std::vector<Look>& looks, std::string_view name) {
    for (const Look& look : looks)
        if (iequals(trim(look.name), trim(name))) return &look;
    return nullptr;
}

}  // namespace texhost
