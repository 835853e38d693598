#include "host/serve/query.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <bit>
#include <map>
#include <optional>

#include "host/base/text.h"

namespace texhost::serve {

RequestError bad_request(const std::string& message) { return RequestError(400, message); }

std::string RenderQuery::key() const {
    std::string k = std::to_string(subtype) + ':' + std::to_string(width) + 'x' + std::to_string(height) + ':' +
                    to_string(normal_from) + ':' + number_text(region.x0) + ',' + number_text(region.y0) + ',' +
                    number_text(region.x1) + ',' + number_text(region.y1);
    for (const ParamSlot& s : params) k += ':' + std::to_string(std::bit_cast<uint32_t>(s));
    k += ":z" + std::to_string(std::bit_cast<uint32_t>(z));
    return k;
}

namespace {

// Requests name a plug-in; they never give a path. Only the names found in the folder exist.
std::size_t find_plugin(std::span<const QueryPlugin> plugins, std::string_view name) {
    for (std::size_t k = 0; k < plugins.size(); ++k)
        if (plugins[k].name == name) return k;
    std::string known;
    for (const QueryPlugin& p : plugins) known += (known.empty() ? "" : ", ") + p.name;
    throw bad_request("unknown plug-in '" + echo(name) + "' (this server has: " + known + ")");
}

int read_subtype(const PluginInfo& info, const std::string& value) {
    if (value.size() > kMaxQueryValue) throw bad_request("the sub-type is too long");
    int subtype = 0;
    try {
        subtype = parse_subtype(info, value);
    } catch (const ParamError& e) {
        throw bad_request(e.what());
    }
    const int count = static_cast<int>(info.subtypes.size());
    if (subtype < 0 || subtype >= std::max(count, 1))
        throw bad_request("sub-type " + std::to_string(subtype) + " does not exist for " + info.display_name +
                          (count ? " (0 to " + std::to_string(count - 1) + ")" : " (it has none; use 0)"));
    return subtype;
}

// p.<slot>=TEXT: the slot's value, read by its type code.
void read_param(const PluginInfo& info, const std::string& key, const std::string& value, RenderQuery& q) {
    const std::optional<int> slot = parse_int(std::string_view(key).substr(2));
    if (!slot || *slot < 0 || *slot >= static_cast<int>(info.params.size()))
        throw bad_request("'" + echo(key) + "' names no parameter of " + info.display_name +
                          (info.params.empty() ? " (it has none)"
                                               : " (slots 0 to " + std::to_string(info.params.size() - 1) + ")"));
    const ParamInfo& p = info.params[static_cast<std::size_t>(*slot)];
    if (value.size() > kMaxQueryValue) throw bad_request("the value of \"" + p.name + "\" is too long");
    bool out_of_range = false;
    try {
        q.params[static_cast<std::size_t>(*slot)] = parse_param_value(p, value, &out_of_range);
    } catch (const ParamError& e) {
        throw bad_request(e.what());
    }
    if (out_of_range) q.out_of_range.push_back(*slot);
}

void read_size(const std::string& value, const QueryLimits& limits, RenderQuery& q) {
    const std::optional<SizeText> size = parse_size_text(value);
    if (!size) throw bad_request("bad size '" + echo(value) + "' (expected N or WxH)");
    if (size->width < 1 || size->height < 1 || size->width > limits.max_size || size->height > limits.max_size)
        throw bad_request("image size " + echo(value) + " is out of range: each side 1 to " +
                          std::to_string(limits.max_size) + " pixels on this server");
    q.width = size->width;
    q.height = size->height;
}

}  // namespace

RenderQuery parse_render_query(const QueryParams& params, std::span<const QueryPlugin> plugins,
                               const QueryLimits& limits) {
    std::map<std::string, std::string> query;
    for (const auto& [key, value] : params)
        if (!query.emplace(key, value).second) throw bad_request("'" + echo(key) + "' is given more than once");

    const auto plugin = query.find("plugin");
    if (plugin == query.end()) throw bad_request("no plug-in given (plugin=NAME)");
    RenderQuery q;
    q.plugin = find_plugin(plugins, plugin->second);
    const PluginInfo& info = *plugins[q.plugin].info;
    q.params = plugins[q.plugin].defaults;
    q.width = q.height = limits.default_size;

    // A preset is the starting point that the other keys change, whatever their order.
    if (const auto preset = query.find("preset"); preset != query.end()) {
        if (preset->second.size() > kMaxQueryValue) throw bad_request("the preset name is too long");
        const Look* look = find_look(plugins[q.plugin].presets, preset->second);
        if (!look) throw bad_request("no preset '" + echo(preset->second) + "' for " + info.display_name);
        q.subtype = look->subtype;
        q.params = look->params;
        if (look->normal_from) q.normal_from = *look->normal_from;
        if (look->region) q.region = *look->region;
        q.ramp = look->ramp;
        if (look->value_range) q.range_lo = (*look->value_range)[0], q.range_hi = (*look->value_range)[1];
        if (look->normal_strength) q.normal_strength = *look->normal_strength;
        for (const ParamInfo& p : info.params) {
            bool out_of_range = false;
            if (p.kind != ParamKind::Blank)
                parse_param_value(p, format_param_value(p, q.params[static_cast<std::size_t>(p.slot)]), &out_of_range);
            if (out_of_range) q.out_of_range.push_back(p.slot);
        }
    }

    for (const auto& [key, value] : query) {
        if (key == "plugin" || key == "preset") continue;
        if (key == "subtype") {
            q.subtype = read_subtype(info, value);
        } else if (key.starts_with("p.")) {
            read_param(info, key, value, q);
        } else if (key == "size") {
            read_size(value, limits, q);
        } else if (key == "kind") {
            if (value == "value") q.kind = ImageKind::Value;
            else if (value == "normal") q.kind = ImageKind::Normal;
            else throw bad_request("bad kind '" + echo(value) + "' (value or normal)");
        } else if (key == "format") {
            if (value == "png") q.format = ResponseFormat::Png;
            else if (value == "exr") q.format = ResponseFormat::Exr;
            else throw bad_request("bad format '" + echo(value) + "' (png or exr)");
        } else if (key == "normal_from") {
            const std::optional<NormalSource> source = normal_source_named(value);
            if (!source) throw bad_request("bad normal_from '" + echo(value) + "' (height or analytic)");
            q.normal_from = *source;
        } else if (key == "ramp") {
            if (value.size() > kMaxQueryRamp) throw bad_request("the ramp is too long");
            try {
                if (iequals(trim(value), "none")) q.ramp.reset();
                else q.ramp = Ramp::parse(value);
            } catch (const RampError& e) {
                throw bad_request(e.what());
            }
        } else if (key == "range") {
            const std::size_t comma = value.find(',');
            const std::optional<double> lo = comma == std::string::npos ? std::nullopt : parse_double(value.substr(0, comma));
            const std::optional<double> hi = comma == std::string::npos ? std::nullopt : parse_double(value.substr(comma + 1));
            if (!lo || !hi || *lo == *hi) throw bad_request("bad range '" + echo(value) + "' (LO,HI, two different numbers)");
            q.range_lo = *lo;
            q.range_hi = *hi;
        } else if (key == "region") {
            // Read as `texhost render --region` reads it.
            if (value.size() > 4 * kMaxQueryValue) throw bad_request("the region is too long");
            try {
                q.region = parse_region_text(value);
            } catch (const RegionTextError& e) {
                throw bad_request(e.what());
            }
        } else if (key == "z") {
            const std::optional<double> z = value.size() <= kMaxQueryValue ? parse_double(value) : std::nullopt;
            if (!z) throw bad_request("bad z '" + echo(value) + "' (a finite number)");
            if (std::fabs(*z) > std::numeric_limits<float>::max())
                throw bad_request("bad z '" + echo(value) + "': out of the 32-bit float range");
            q.z = static_cast<float>(*z);
        } else if (key == "normal-y-down") {
            if (value != "0" && value != "1") throw bad_request("bad normal-y-down '" + echo(value) + "' (0 or 1)");
            q.normal_y_down = value == "1";
        } else if (key == "strength") {
            const std::optional<double> s = parse_double(value);
            if (!s) throw bad_request("bad strength '" + echo(value) + "' (a finite number)");
            q.normal_strength = *s;
        } else if (key == "download") {
            if (value != "0" && value != "1") throw bad_request("bad download '" + echo(value) + "' (0 or 1)");
            q.download = value == "1";
        } else {
            throw bad_request("unknown query parameter '" + echo(key) + "'");
        }
    }
    std::sort(q.out_of_range.begin(), q.out_of_range.end());
    q.out_of_range.erase(std::unique(q.out_of_range.begin(), q.out_of_range.end()), q.out_of_range.end());

    // The sample count is what makes a render expensive: it is bounded by the server, not by the declared range.
    if (const std::optional<int> osa = osa_slot(info)) {
        const int32_t count = q.params[static_cast<std::size_t>(*osa)].i;
        if (count > limits.max_osa)
            throw bad_request("\"OSA\" " + std::to_string(count) + " is above this server's limit of " +
                              std::to_string(limits.max_osa));
    }
    return q;
}

}  // namespace texhost::serve
