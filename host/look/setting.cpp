/*
 * Parses, copies and checks the fields of a RenderSetting. set() turns one setting's text into its
 * field, apply() and to_look() move values between a setting and a Look, and request() hands the
 * render fields to the renderer. apply_look() adds a tileable look's wraps after apply(), and
 * look_setting_json() runs that same path over the defaults to produce the query keys.
 * aspect_region() and unchosen_region() fit a region that was not chosen for the image to the
 * image's shape.
 */
#include "host/look/setting.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "host/base/text.h"
#include "host/render/supersample.h"

namespace texhost {

// ---- The setting ------------------------------------------------------------------------------------------------

void RenderSetting::set(Setting setting, std::string_view text, std::string_view shown, const PluginInfo* info) {
    switch (setting) {
        case Setting::Size:
            // The largest side depends on whether a crop is already set, so a crop set before the
            // size raises the limit to kMaxTiledSide: the order in which settings arrive matters.
            parse_size(text, shown, crop ? kMaxTiledSide : kMaxImageSide, crop.has_value(), &width, &height);
            return;
        case Setting::Subtype:
            // A sub-type name can only be read against a plug-in's list, so a call without one
            // throws a logic_error rather than a SettingError for the user.
            if (!info) throw std::logic_error("a sub-type is read against a plug-in");
            try {
                subtype = parse_subtype(*info, text);
            } catch (const ParamError& e) {
                throw SettingError(printable(e.what()));
            }
            return;
        case Setting::Region: region = parse_region(text, shown); return;
        case Setting::Z: z = static_cast<float>(parse_finite(text, shown, true)); return;
        case Setting::NormalFrom: normal_from = parse_normal_source(text, shown); return;
        case Setting::ValueRange: {
            const auto [lo, hi] = parse_value_range(text, shown);
            value.lo = lo;
            value.hi = hi;
            return;
        }
        case Setting::Ramp:
            // "none", in any case and with blanks around it, drops the ramp; any other text must
            // parse as a ramp.
            if (iequals(trim(text), "none")) {
                value.ramp.reset();
                return;
            }
            try {
                value.ramp = Ramp::parse(text);
            } catch (const RampError& e) {
                throw SettingError("bad " + std::string(shown) + ": " + e.what());
            }
            return;
        case Setting::NormalStrength: normal_map.strength = parse_finite(text, shown); return;
        case Setting::NormalYDown: normal_map.y_down = parse_switch(text, shown); return;
        // The switch and the convention both write the same y_down flag, so whichever is set last
        // wins.
        case Setting::NormalConvention: normal_map.y_down = parse_normal_convention(text, shown); return;
        // One bit depth serves both the value image and the normal map.
        case Setting::BitDepth: value.bit_depth = normal_map.bit_depth = parse_bit_depth(text, shown); return;
        case Setting::Seed: seed = parse_seed(text, shown); return;
        case Setting::Antialias: antialias = parse_switch(text, shown); return;
        case Setting::Aa: aa = parse_whole(text, shown, 1, kMaxSupersampling, "1 to " + std::to_string(kMaxSupersampling)); return;
        case Setting::Crop: crop = parse_crop(text, shown); return;
        case Setting::Threads:
            threads = parse_whole(text, shown, 0, std::numeric_limits<int>::max(), "0 (all cores) or more");
            return;
        case Setting::TimeLimit: time_limit = parse_seconds(text, shown); return;
    }
}

void RenderSetting::apply(const Look& look) {
    // The sub-type and parameters are always replaced, as are the layers, roughness and tiling
    // below. The other settings change only where the look sets them, so a look without a ramp
    // keeps the setting's ramp.
    subtype = look.subtype;
    params = look.params;
    if (look.ramp) value.ramp = look.ramp;
    if (look.value_range) value.lo = (*look.value_range)[0], value.hi = (*look.value_range)[1];
    if (look.region) region = *look.region;
    if (look.normal_from) normal_from = *look.normal_from;
    if (look.normal_strength) normal_map.strength = *look.normal_strength;
    if (look.aa) aa = *look.aa;
    layers = look.layers;
    roughness = look.roughness;
    tileable = look.tileable;
    tiling = look.tiling;
}

Look RenderSetting::to_look(std::string name, std::string description) const {
    Look look;
    look.name = std::move(name);
    look.description = std::move(description);
    look.subtype = subtype;
    look.params = params;
    look.ramp = value.ramp;
    // Default values are left unset so a saved look stays short: a range of 0,1, a strength of 1
    // and an aa of 1 are not stored. The region and normal source are always stored.
    if (value.lo != 0.0 || value.hi != 1.0) look.value_range = std::array<double, 2>{value.lo, value.hi};
    look.region = region;
    look.normal_from = normal_from;
    if (normal_map.strength != 1.0) look.normal_strength = normal_map.strength;
    if (aa != 1) look.aa = aa;
    look.layers = layers;
    look.roughness = roughness;
    look.tileable = tileable;
    look.tiling = tiling;
    return look;
}

void RenderSetting::validate(const PluginInfo& info, const SettingWarning& warn, bool strict) const {
    // An empty block stands for the defaults; any other block must have exactly one slot per
    // parameter the plug-in declares.
    if (!params.empty() && params.size() != info.params.size())
        throw SettingError("the parameter block has " + std::to_string(params.size()) + " slots; " +
                           printable(info.display_name) + " has " + std::to_string(info.params.size()));
    const int named = static_cast<int>(info.subtypes.size());
    // Valid indices run from 0 to one less than the count of named sub-types, and a plug-in that
    // names none still accepts 0. With 3 named the range is 0 to 2; with none, only 0.
    if (subtype < 0 || subtype >= std::max(named, 1)) {
        if (strict)
            throw SettingError("sub-type " + std::to_string(subtype) + " does not exist for " +
                               printable(info.display_name) +
                               (named ? " (0 to " + std::to_string(named - 1) + ")" : " (it has none; use 0)"));
        if (warn)
            warn("sub-type index " + std::to_string(subtype) + " is not one of " + printable(info.display_name) +
                 "'s sub-types (" + (named ? "0 to " + std::to_string(named - 1) : std::string("it has none")) +
                 "); it is passed on unchanged");
    }
}

Region aspect_region(const Region& region, int width, int height) {
    // A size below 1 has no shape to fit, so the region is returned as given.
    if (width == height || width < 1 || height < 1) return region;
    Region fitted = region;
    if (width > height) {
        // Across is kept; the extent down is the same texture length per pixel.
        const double extent = (region.x1 - region.x0) * height / width;
        // Halving each corner before adding keeps the centre finite for corners near the largest
        // doubles, where y0 + y1 could overflow.
        const double centre = region.y0 * 0.5 + region.y1 * 0.5;
        fitted.y0 = centre - extent * 0.5;
        fitted.y1 = centre + extent * 0.5;
    } else {
        // The tall case mirrors the wide one: 256x512 over -1,-1,1,1 keeps y and gives x an extent
        // of 2 * 256 / 512 = 1, from -0.5 to 0.5.
        const double extent = (region.y1 - region.y0) * width / height;
        const double centre = region.x0 * 0.5 + region.x1 * 0.5;
        fitted.x0 = centre - extent * 0.5;
        fitted.x1 = centre + extent * 0.5;
    }
    // Already of the image's shape (a region saved from such a render): keep its exact corners.
    const double had = (region.x1 - region.x0) * height, has = (region.y1 - region.y0) * width;
    if (had == has) return region;
    // Corners near the largest doubles could move past them: such a region is passed on as given.
    if (!std::isfinite(fitted.x0) || !std::isfinite(fitted.x1) || !std::isfinite(fitted.y0) || !std::isfinite(fitted.y1))
        return region;
    return fitted;
}

Region unchosen_region(const Region& region, int width, int height, const PluginInfo& info, const ParamValues& params,
                       bool* stretched) {
    if (stretched) *stretched = false;
    const Region fitted = aspect_region(region, width, height);
    // Only one axis can differ: y for a wide image, x for a tall one.
    const bool cut_x = fitted.x0 != region.x0 || fitted.x1 != region.x1;
    const bool cut_y = fitted.y0 != region.y0 || fitted.y1 != region.y1;
    const auto wraps = [&](std::string_view name) {
        // A name that is missing, is not a switch, or has its slot past the block counts as not
        // wrapping.
        const ParamInfo* p = info.find_param(name);
        return p && p->kind == ParamKind::Switch && static_cast<std::size_t>(p->slot) < params.size() &&
               params[static_cast<std::size_t>(p->slot)].i != 0;
    };
    // Shortening a wrapped axis would cut its period and the image would no longer tile. The
    // region is kept whole instead, and the caller is told that it stretches.
    if ((cut_x && wraps("Wrap X")) || (cut_y && wraps("Wrap Y"))) {
        if (stretched) *stretched = true;
        return region;
    }
    return fitted;
}

RenderRequest RenderSetting::request() const {
    // Only the renderer's fields are copied; the ramp, encodings, aa, layers and roughness are not
    // part of the request.
    RenderRequest r;
    r.width = width;
    r.height = height;
    r.region = region;
    r.z = z;
    r.subtype = subtype;
    r.params = params;
    r.antialias = antialias;
    r.normal_from = normal_from;
    r.seed = seed;
    r.crop = crop;
    r.threads = threads;
    r.time_limit = time_limit;
    return r;
}

bool set_wraps(const PluginInfo& info, ParamValues& params) {
    bool any = false;
    // Every switch named exactly "Wrap X" or "Wrap Y" whose slot fits in the block is turned on;
    // the result says whether any was found.
    for (const ParamInfo& p : info.params)
        if (p.kind == ParamKind::Switch && (p.name == "Wrap X" || p.name == "Wrap Y") &&
            static_cast<std::size_t>(p.slot) < params.size()) {
            params[static_cast<std::size_t>(p.slot)].i = 1;
            any = true;
        }
    return any;
}

void apply_look(RenderSetting& setting, const Look& look, const PluginInfo& info) {
    setting.apply(look);
    // The wraps are set after apply() has copied the look's parameters, so a tileable look has its
    // wraps on even when its own params turn one off.
    if (setting.tileable.value_or(false)) set_wraps(info, setting.params);
}

Json look_setting_json(const Look& look, const PluginInfo& info, const ParamValues& defaults,
                       const LayerPluginInfo& layer_info) {
    RenderSetting setting;
    setting.params = defaults;
    apply_look(setting, look, info);
    const auto key = [](Setting s) { return std::string(setting_key(s).key); };
    // The sub-type is written as the text of its index, which is how the query key reads it, not
    // as a name.
    Json out = {{key(Setting::Subtype), std::to_string(setting.subtype)}};
    Json params = Json::object();
    for (const ParamInfo& p : info.params) {
        const auto slot = static_cast<std::size_t>(p.slot);
        // Blank slots are skipped. Every other value is keyed by its slot number and written as
        // parameter text by format_param_value.
        if (p.kind != ParamKind::Blank && slot < setting.params.size())
            params[std::to_string(p.slot)] = format_param_value(p, setting.params[slot]);
    }
    out["params"] = std::move(params);
    // Only the keys the look sets are written, so a client keeps its own values for the rest. A
    // ramp is sent as its stops even when the look named it.
    if (look.ramp) out[key(Setting::Ramp)] = setting.value.ramp ? setting.value.ramp->stops_text() : "none";
    if (look.value_range)
        out[key(Setting::ValueRange)] = number_text(setting.value.lo) + "," + number_text(setting.value.hi);
    if (look.region) {
        const Region& r = setting.region;
        out[key(Setting::Region)] =
            number_text(r.x0) + "," + number_text(r.y0) + "," + number_text(r.x1) + "," + number_text(r.y1);
    }
    if (look.normal_from) out[key(Setting::NormalFrom)] = std::string(to_string(setting.normal_from));
    if (look.normal_strength) out[key(Setting::NormalStrength)] = number_text(setting.normal_map.strength);
    if (look.aa) out[key(Setting::Aa)] = std::to_string(setting.aa);
    if (!look.layers.empty()) {
        Json layers = look_layers_json(look.layers);
        // A tileable look turns every layer's wraps on when it is rendered; a client that sends the layers alone
        // sends them on.
        for (std::size_t k = 0; setting.tileable.value_or(false) && layer_info && k < look.layers.size(); ++k) {
            const PluginInfo* layer = layer_info(look.layers[k].plugin);
            for (const char* name : {"Wrap X", "Wrap Y"}) {
                const ParamInfo* p = layer ? layer->find_param(name) : nullptr;
                if (!p || p->kind != ParamKind::Switch) continue;
                Json& layer_params = layers[k]["params"];
                // A layer written without params has a null entry here, which is replaced by an
                // object before the switch is added.
                if (!layer_params.is_object()) layer_params = Json::object();
                layer_params[p->name] = true;
            }
        }
        out["layers"] = std::move(layers);
    }
    return out;
}

}  // namespace texhost
