/*
 * Implements the request's checks and derived values: the mapping from pixel to plane, one pixel's
 * offset vectors, the output window, the validation run before a render, the choices on normals
 * and oversampling, and a text key of the fields that decide the image. check_request ends by
 * calling output_window, so a request that passes it also has a valid window. render_key walks
 * visit_request_fields and formats each field with the key_text overload that matches the field's
 * type.
 */
#include "host/render/request.h"

#include <bit>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <string>

#include "host/base/text.h"

namespace texhost {

const char* to_string(NormalSource source) {
    return source == NormalSource::Height ? "height" : "analytic";
}

// Surrounding whitespace and letter case are ignored, so " Height " gives Height. Any other text
// gives nullopt.
std::optional<NormalSource> normal_source_named(std::string_view name) {
    const std::string n = lowercase(trim(name));
    if (n == "height") return NormalSource::Height;
    if (n == "analytic") return NormalSource::Analytic;
    return std::nullopt;
}

Float3 pixel_centre(const RenderRequest& r, int column, int row) {
    const Region& g = r.region;
    const double x = g.x0 + (g.x1 - g.x0) * (column + 0.5) / r.width;
    const double y = g.y1 - (g.y1 - g.y0) * (row + 0.5) / r.height;
    return Float3{static_cast<float>(x), static_cast<float>(y), r.z};
}

// Each step is the region's span divided by the pixel count on that axis, e.g. 2 / 4 = 0.5.
// Reversed corners give a negative step.
void pixel_extent(const RenderRequest& r, Float3* dxt, Float3* dyt) {
    const Region& g = r.region;
    *dxt = Float3{static_cast<float>((g.x1 - g.x0) / r.width), 0.0f, 0.0f};
    *dyt = Float3{0.0f, static_cast<float>((g.y1 - g.y0) / r.height), 0.0f};
}

Window output_window(const RenderRequest& r) {
    const std::string size = std::to_string(r.width) + "x" + std::to_string(r.height);
    if (!r.crop) {
        // The product is taken in 64 bits so that two large sides cannot overflow int.
        if (int64_t{r.width} * r.height > kMaxImagePixels)
            throw RenderError("image size " + size + " is too large (at most " + std::to_string(kMaxImagePixels) +
                              " pixels; a larger image is rendered in crop windows)");
        return Window{0, 0, r.width, r.height};
    }
    const Window& c = *r.crop;
    const std::string window = std::to_string(c.x) + "," + std::to_string(c.y) + "," + std::to_string(c.width) +
                               "," + std::to_string(c.height);
    // The test c.x > r.width - c.width stands in for c.x + c.width > r.width and cannot overflow.
    // Example: in a 100x100 image, window 90,0,20,10 is refused because 90 > 80.
    if (c.width < 1 || c.height < 1 || c.x < 0 || c.y < 0 || c.x > r.width - c.width || c.y > r.height - c.height)
        throw RenderError("the crop window " + window + " does not lie inside the " + size + " image");
    if (c.width > kMaxImageSide || c.height > kMaxImageSide || int64_t{c.width} * c.height > kMaxImagePixels)
        throw RenderError("the crop window " + window + " is too large for one render (each side at most " +
                          std::to_string(kMaxImageSide) + ", at most " + std::to_string(kMaxImagePixels) + " pixels)");
    return c;
}

void check_request(const RenderRequest& r, std::size_t param_count) {
    // The image's own sides; what one render may produce is checked by output_window().
    const int max_side = r.crop ? kMaxTiledSide : kMaxImageSide;
    if (r.width < 1 || r.height < 1 || r.width > max_side || r.height > max_side)
        throw RenderError("image size " + std::to_string(r.width) + "x" + std::to_string(r.height) +
                          " is out of range (each side 1 to " + std::to_string(max_side) +
                          (r.crop ? ", for the image a crop window is cut from)" : ")"));
    const Region& g = r.region;
    if (!std::isfinite(g.x0) || !std::isfinite(g.y0) || !std::isfinite(g.x1) || !std::isfinite(g.y1))
        throw RenderError("the region's corners must be finite numbers");
    if (g.x0 == g.x1 || g.y0 == g.y1) throw RenderError("the region is empty (x0 = x1 or y0 = y1)");
    // The corners can each be finite while their difference is not, e.g. x0 = -1e308 and x1 =
    // 1e308.
    if (!std::isfinite(g.x1 - g.x0) || !std::isfinite(g.y1 - g.y0)) throw RenderError("the region is too large");
    if (r.threads < 0) throw RenderError("the thread count must be 0 (all cores) or more");
    // The negated form also refuses NaN, for which every comparison is false.
    if (!(r.time_limit >= 0.0) || !std::isfinite(r.time_limit))
        throw RenderError("the time limit must be 0 (none) or a positive number of seconds");
    if (!(r.time_used >= 0.0) || !std::isfinite(r.time_used))
        throw RenderError("the time already used must be 0 or a positive number of seconds");
    output_window(r);
    // An empty block means the plug-in's defaults. Otherwise the block needs exactly one slot per
    // parameter.
    if (!r.params.empty() && r.params.size() != param_count)
        throw RenderError("parameter block has " + std::to_string(r.params.size()) + " slots, the plug-in needs " +
                          std::to_string(param_count));
}

bool renders_normals(const PluginInfo& info, const RenderRequest& request) {
    switch (request.normals) {
        case RenderRequest::Normals::Keep: return true;
        case RenderRequest::Normals::Drop: return false;
        case RenderRequest::Normals::Auto: break;
    }
    // Under Auto, height normals are always kept. Analytic ones follow the bump slot, read from
    // the block, or from the default when the block is empty. A plug-in without that slot keeps
    // normals, and a slot past the end of a nonempty block counts as off.
    if (request.normal_from == NormalSource::Height) return true;
    const std::optional<int> bump = bump_slot(info);
    if (!bump) return true;
    const std::size_t slot = static_cast<std::size_t>(*bump);
    if (request.params.empty()) return info.params[slot].default_value != 0.0f;
    return slot < request.params.size() && request.params[slot].i != 0;
}

bool oversamples(const PluginInfo& info, const RenderRequest& request) {
    const std::optional<int> osa = osa_slot(info);
    // Example: an OSA value of 1, or antialias off, gives false.
    if (!request.antialias || !osa) return false;
    if (request.params.empty()) return info.params[static_cast<std::size_t>(*osa)].default_value > 1.0f;
    const std::size_t slot = static_cast<std::size_t>(*osa);
    return slot < request.params.size() && request.params[slot].i > 1;
}

namespace {

// The key's text of each kind of field: integers in decimal, floating-point numbers and parameter slots as their
// bits in hexadecimal (so that the key tells apart every value the plug-in could tell apart).
std::string hex(std::uint64_t bits) {
    char text[24];
    std::snprintf(text, sizeof text, "%" PRIx64, bits);
    return text;
}
std::string key_text(int v) { return std::to_string(v); }
std::string key_text(bool v) { return v ? "1" : "0"; }
std::string key_text(std::uint64_t v) { return std::to_string(v); }
// Bit patterns rather than decimal text, so 0 and -0 give different keys.
std::string key_text(float v) { return hex(std::bit_cast<std::uint32_t>(v)); }
std::string key_text(double v) { return hex(std::bit_cast<std::uint64_t>(v)); }
std::string key_text(NormalSource v) { return to_string(v); }
std::string key_text(RenderRequest::Normals v) { return std::to_string(static_cast<int>(v)); }
std::string key_text(const Region& g) {
    return key_text(g.x0) + ',' + key_text(g.y0) + ',' + key_text(g.x1) + ',' + key_text(g.y1);
}
std::string key_text(const ParamValues& params) {
    std::string text;
    // Each slot is written as the hex of its integer view, separated by commas. An empty block
    // gives empty text, which differs from any block that has slots.
    for (const ParamSlot& s : params) text += (text.empty() ? "" : ",") + hex(std::bit_cast<std::uint32_t>(s.i));
    return text;
}
std::string key_text(const std::optional<Window>& w) {
    if (!w) return "none";
    return std::to_string(w->x) + ',' + std::to_string(w->y) + ',' + std::to_string(w->width) + ',' +
           std::to_string(w->height);
}

}  // namespace

std::string render_key(const RenderRequest& request) {
    std::string key;
    // The use test runs at run time, so key_text must compile for every listed field type, Run
    // fields included. Only Image fields reach the key, as name=text joined by ';', e.g.
    // width=40;height=30;...
    visit_request_fields(request, [&key](const char* name, const auto& field, FieldUse use) {
        if (use != FieldUse::Image) return;
        key += (key.empty() ? "" : ";") + std::string(name) + '=' + key_text(field);
    });
    return key;
}

}  // namespace texhost
