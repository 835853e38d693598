// The sample drivers behind plugin_tex_doit: one sample (the single-sample libraries) and the oversampling mean.
#pragma once

#include <cstdlib>

#include "frame/frame.h"

namespace frame {

// Jitter weight from one rand() draw: the low 13 bits scaled to a multiple of 1/8192 in [-0.5, 0.5).
inline double jitter_weight(int draw) {
    constexpr double kJitterScale = 0x1p-12;
    return ((draw & 0x1FFF) * kJitterScale - 1.0) * 0.5;
}

// Writes the ResultBlock and returns TEX_DOIT_VALUE_AND_NORMAL when it wrote the normal, TEX_DOIT_VALUE when it did
// not.
inline int write_result(const ParamSlot* params, float value, const Float3& normal) {
    plugin_result_block[RESULT_SLOT_VALUE] = value;
    if (param_int(params, kSlotAnalyticBump) == 0) return TEX_DOIT_VALUE;
    plugin_result_block[RESULT_SLOT_NORMAL_X] = normal.x;
    plugin_result_block[RESULT_SLOT_NORMAL_Y] = normal.y;
    plugin_result_block[RESULT_SLOT_NORMAL_Z] = normal.z;
    return TEX_DOIT_VALUE_AND_NORMAL;
}

// One sample at the point, no random draw.
inline int run_single_sample(int subtype, const ParamSlot* params, const Float3* point) {
    Float3 normal;
    const float value = tex_sample(subtype, params, point->x, point->y, point->z, &normal);
    return write_result(params, value, normal);
}

// Evaluates the texture at `point` with `samples` samples and writes the ResultBlock (see write_result).
//
// Sample 0 lies at the point itself, each further one at the point moved by two rand() draws (the first weights
// dxt, the second dyt); the mean sums the values and normals in sample order. The samples are taken
// kSamplesAtOnce at a time (tex_samples): their draws first, in sample order, then their evaluations together, then
// their sums in sample order, so the draws, the samples and the sums are exactly those of one sample after the other.
inline int run_oversampling(int32_t samples, int subtype, const ParamSlot* params, const Float3* point,
                            const Float3* dxt, const Float3* dyt) {
    // No area to sample, or one sample asked for (a count below 1 takes one sample, as for 1): one sample at the
    // point, no random draw. The mean below would give the same bits for one sample: -0 + v is v and v / 1 is v.
    if (dxt == nullptr || dyt == nullptr || samples <= 1) return run_single_sample(subtype, params, point);

    // The sums start at -0, the additive identity of float arithmetic, so that samples that are all -0 sum to -0
    // (a sum started at +0 would turn them into +0).
    float value_sum = -0.0f;
    Float3 normal_sum{-0.0f, -0.0f, -0.0f};
    for (int64_t first = 0; first < samples; first += kSamplesAtOnce) {
        const int count = samples - first < kSamplesAtOnce ? static_cast<int>(samples - first) : kSamplesAtOnce;
        Float3 points[kSamplesAtOnce];
        for (int k = 0; k < count; ++k) {
            Float3& p = points[k];
            p = *point;
            if (first + k > 0) {
                const double a = jitter_weight(std::rand());
                const double b = jitter_weight(std::rand());
                p.x = static_cast<float>(a * dxt->x + b * dyt->x + point->x);
                p.y = static_cast<float>(a * dxt->y + b * dyt->y + point->y);
                p.z = static_cast<float>(a * dxt->z + b * dyt->z + point->z);
            }
        }
        float values[kSamplesAtOnce];
        Float3 normals[kSamplesAtOnce];
        tex_samples(subtype, params, points, count, values, normals);
        for (int k = 0; k < count; ++k) {
            value_sum = static_cast<float>(static_cast<double>(value_sum) + values[k]);
            normal_sum.x = static_cast<float>(static_cast<double>(normal_sum.x) + normals[k].x);
            normal_sum.y = static_cast<float>(static_cast<double>(normal_sum.y) + normals[k].y);
            normal_sum.z = static_cast<float>(static_cast<double>(normal_sum.z) + normals[k].z);
        }
    }
    const float value = static_cast<float>(static_cast<double>(value_sum) / samples);
    const Float3 normal{static_cast<float>(static_cast<double>(normal_sum.x) / samples),
                        static_cast<float>(static_cast<double>(normal_sum.y) / samples),
                        static_cast<float>(static_cast<double>(normal_sum.z) / samples)};
    return write_result(params, value, normal);
}

}  // namespace frame
