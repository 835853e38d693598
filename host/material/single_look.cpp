/*
 * Turns one plug-in's render into the four material channels, pixel by pixel: each value becomes a
 * fraction f of the encoding's range, which gives the height, the base colour (a ramp colour, or
 * an sRGB grey decoded to linear) and the render's bump vector as a normal. Roughness is the same
 * constant everywhere.
 */
#include "host/material/single_look.h"

#include <algorithm>
#include <cmath>

#include "host/image/ramp.h"

namespace texhost {

MaterialImages single_look_material(const ImageView& render, const ValueEncoding& value, double normal_strength) {
    MaterialImages m;
    m.width = render.width;
    m.height = render.height;
    const std::size_t n = static_cast<std::size_t>(render.width) * static_cast<std::size_t>(render.height);
    m.base_colour.resize(3 * n);
    m.height_map.resize(n);
    m.roughness.assign(n, static_cast<float>(kSingleLookRoughness));
    m.normal.resize(3 * n);
    // A reversed range (hi below lo) gives a negative scale, so larger values give smaller
    // fractions: lo 1, hi -1 maps v = 0 to (0 - 1) * -0.5 = 0.5.
    const double scale = 1.0 / (value.hi - value.lo);
    for (std::size_t k = 0; k < n; ++k) {
        const double raw = (static_cast<double>(render.value[k]) - value.lo) * scale;
        // NaN becomes 0 and anything outside the range is clamped, so f always lies in 0 to 1 for
        // the ramp and the height.
        const double f = std::isnan(raw) ? 0.0 : std::clamp(raw, 0.0, 1.0);
        const double grey = srgb_to_linear(f);
        const Rgb colour = value.ramp ? value.ramp->linear(f) : Rgb{grey, grey, grey};
        for (std::size_t c = 0; c < 3; ++c) m.base_colour[3 * k + c] = static_cast<float>(colour[c]);
        m.height_map[k] = static_cast<float>(f);
        // A render without normals gives a flat normal facing straight out of the surface.
        const Float3 normal = render.normal ? tangent_normal(render.normal[k], normal_strength) : Float3{0.0f, 0.0f, 1.0f};
        m.normal[3 * k] = normal.x;
        m.normal[3 * k + 1] = normal.y;
        m.normal[3 * k + 2] = normal.z;
    }
    return m;
}

}  // namespace texhost
