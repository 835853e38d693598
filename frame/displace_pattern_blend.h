// The displace-pattern-blend step, the evaluation step shared by the pattern textures (weave, bricks, marble, wood):
// the noise at the point, the tiled point displaced by the noise, the pattern there, and the blend of the noise and
// pattern normals.
#pragma once

#include "frame/frame.h"
#include "noise/noise.h"

namespace frame {

// A texture's pattern at an already displaced point; writes all three components of `pattern_normal`.
using PatternFn = float (*)(int subtype, const ParamSlot* params, float x, float y, float z, Float3* pattern_normal);

// Where a texture keeps the values the shared step reads.
struct DisplaceSlots {
    int seed_slot;        // integer slot holding the noise seed, or -1 for seed 0
    int turbulence_slot;  // float slot "Turbulance"
    int tiles_x_slot;     // integer slot of the x tiling factor
    int tiles_y_slot;     // integer slot of the y tiling factor
    double tile_scale;    // extra constant factor of the tiling term (1.5 for the weave)
};

// The noise settings from the CommonParams and the given seed.
inline NoiseSettings noise_settings(const ParamSlot* params, int seed) {
    return NoiseSettings{.size = param_float(params, kSlotNoiseSize),
                         .hard = param_int(params, kSlotHardNoise),
                         .depth = param_int(params, kSlotNoiseDepth),
                         .wrap_x = param_int(params, kSlotWrapX),
                         .wrap_y = param_int(params, kSlotWrapY),
                         .seed = seed};
}

// The noise vector at the unscaled, undisplaced point, from the CommonParams and the given seed.
inline Float3 common_noise(const ParamSlot* params, float x, float y, float z, int seed) {
    return noise_tiled(noise_settings(params, seed), x, y, z);
}

inline int displace_seed(const DisplaceSlots& slots, const ParamSlot* params) {
    return slots.seed_slot < 0 ? 0 : param_int(params, slots.seed_slot);
}

// The step after the noise: the pattern at the point displaced by the noise vector n, and the blended normal
// (T n + Np) / (T + 1). Returns the pattern's value.
template <PatternFn Pattern>
[[gnu::always_inline]] inline float pattern_blend(const DisplaceSlots& slots, int subtype, const ParamSlot* params,
                                                  float x, float y, float z, const Float3& n, Float3* normal) {
    const double t = param_float(params, slots.turbulence_slot);

    // The tiling factors are integer slots taken as floats; z is never scaled. Each displaced coordinate is
    // computed in double and rounded once.
    const double kx = static_cast<float>(param_int(params, slots.tiles_x_slot));
    const double ky = static_cast<float>(param_int(params, slots.tiles_y_slot));
    const float px = static_cast<float>(kx * x * slots.tile_scale + t * n.x);
    const float py = static_cast<float>(ky * y * slots.tile_scale + t * n.y);
    const float pz = static_cast<float>(z + t * n.z);

    Float3 np;
    const float value = Pattern(subtype, params, px, py, pz, &np);

    const double blend = t + 1.0;
    normal->x = static_cast<float>((t * n.x + np.x) / blend);
    normal->y = static_cast<float>((t * n.y + np.y) / blend);
    normal->z = static_cast<float>((t * n.z + np.z) / blend);
    return value;
}

// Returns the pattern's value at the displaced point and writes the blended normal (T N + Np) / (T + 1).
//
// Flattened: the pattern is compiled into this step, so that its value and normal stay in registers on their way
// to the blend rather than taking a store and a load through memory (a round trip on the path each call waits for).
template <PatternFn Pattern>
[[gnu::flatten]] float displace_pattern_blend(const DisplaceSlots& slots, int subtype, const ParamSlot* params,
                                              float x, float y, float z, Float3* normal) {
    const Float3 n = common_noise(params, x, y, z, displace_seed(slots, params));
    return pattern_blend<Pattern>(slots, subtype, params, x, y, z, n, normal);
}

// displace_pattern_blend at `count` points (1 to kNoisePointsAtOnce), each with the bits one call gives there: the
// noise of all points side by side first, then the pattern and blend of each.
template <PatternFn Pattern>
[[gnu::flatten]] void displace_pattern_blend_points(const DisplaceSlots& slots, int subtype, const ParamSlot* params,
                                                    const Float3* points, int count, float* values, Float3* normals) {
    Float3 n[kNoisePointsAtOnce];
    noise_tiled_points(noise_settings(params, displace_seed(slots, params)), points, count, n);
    for (int i = 0; i < count; ++i)
        values[i] = pattern_blend<Pattern>(slots, subtype, params, points[i].x, points[i].y, points[i].z, n[i],
                                           &normals[i]);
}

}  // namespace frame
