// The sample driver behind plugin_tex_doit, in its single-sample and oversampling variants.
#pragma once

#include <cstdlib>

#include "frame/frame.h"

namespace frame {

// Jitter weight from one rand() draw: the low 13 bits scaled to a multiple of 1/8192 in [-0.5, 0.5).
inline double jitter_weight(int draw) {
    constexpr double kJitterScale = 0x1p-12;
    return ((draw & 0x1FFF) * kJitterScale - 1.0) * 0.5;
}

// Evaluates the texture at `point` with `samples` samples (1 for the single-sample libraries), writes the
// ResultBlock and returns TEX_DOIT_VALUE_AND_NORMAL when it wrote the normal, TEX_DOIT_VALUE when it did not.
inline int run_sample_driver(int32_t samples, int subtype, const ParamSlot* params, const Float3* point,
                             const Float3* dxt, const Float3* dyt) {
    float value;
    Float3 normal;
    if (dxt == nullptr || dyt == nullptr || samples <= 1) {
        // No area to sample, or one sample asked for (a count below 1 takes one sample, as for 1): one sample at
        // the point, no random draw. The averaging below would give the same bits for one sample: -0 + v is v and
        // v / 1 is v.
        value = tex_sample(subtype, params, point->x, point->y, point->z, &normal);
    } else {
        // The sums start at -0, the additive identity of float arithmetic, so that samples that are all -0 sum
        // to -0 (a sum started at +0 would turn them into +0).
        float value_sum = -0.0f;
        Float3 normal_sum{-0.0f, -0.0f, -0.0f};
        for (int32_t i = 0; i < samples; ++i) {
            Float3 p = *point;  // sample 0 lies at the point itself
            if (i > 0) {
                // The first draw weights dxt, the second dyt.
                const double a = jitter_weight(std::rand());
                const double b = jitter_weight(std::rand());
                p.x = static_cast<float>(a * dxt->x + b * dyt->x + point->x);
                p.y = static_cast<float>(a * dxt->y + b * dyt->y + point->y);
                p.z = static_cast<float>(a * dxt->z + b * dyt->z + point->z);
            }
            Float3 n;
            const float v = tex_sample(subtype, params, p.x, p.y, p.z, &n);
            value_sum = static_cast<float>(static_cast<double>(value_sum) + v);
            normal_sum.x = static_cast<float>(static_cast<double>(normal_sum.x) + n.x);
            normal_sum.y = static_cast<float>(static_cast<double>(normal_sum.y) + n.y);
            normal_sum.z = static_cast<float>(static_cast<double>(normal_sum.z) + n.z);
        }
        value = static_cast<float>(static_cast<double>(value_sum) / samples);
        normal.x = static_cast<float>(static_cast<double>(normal_sum.x) / samples);
        normal.y = static_cast<float>(static_cast<double>(normal_sum.y) / samples);
        normal.z = static_cast<float>(static_cast<double>(normal_sum.z) / samples);
    }

    plugin_result_block[RESULT_SLOT_VALUE] = value;
    if (param_int(params, kSlotAnalyticBump) == 0) return TEX_DOIT_VALUE;
    plugin_result_block[RESULT_SLOT_NORMAL_X] = normal.x;
    plugin_result_block[RESULT_SLOT_NORMAL_Y] = normal.y;
    plugin_result_block[RESULT_SLOT_NORMAL_Z] = normal.z;
    return TEX_DOIT_VALUE_AND_NORMAL;
}

}  // namespace frame
