// The oversampling driver's mean worked out again, outside the frame, from any one-sample evaluation: sample 0 at
// the point, then for each further sample two rand() draws (the first weights dxt, the second dyt, each the low 13
// bits scaled to [-0.5, 0.5)), the jittered point rounded to float, value and normal summed in float from -0 and
// divided by the count. Tests call it right after seeding rand() as they seeded it for the call it checks.
#pragma once

#include <cstdlib>
#include <functional>

#include "frame/plugin_api.h"

namespace testsupport {

struct ReplayedSample {
    float value;
    Float3 normal;
};

// `sample(point, &normal)` returns the one-sample value at `point` and writes its normal.
inline ReplayedSample replay_oversampling(const std::function<float(const Float3&, Float3*)>& sample, int osa,
                                          const Float3& point, const Float3& dxt, const Float3& dyt) {
    auto jitter = [](int draw) { return ((draw & 0x1FFF) * 0.000244140625 - 1.0) * 0.5; };
    float value_sum = -0.0f;
    Float3 normal_sum{-0.0f, -0.0f, -0.0f};
    for (int i = 0; i < osa; ++i) {
        Float3 q = point;
        if (i > 0) {
            const double a = jitter(std::rand());
            const double b = jitter(std::rand());
            q.x = static_cast<float>(a * dxt.x + b * dyt.x + point.x);
            q.y = static_cast<float>(a * dxt.y + b * dyt.y + point.y);
            q.z = static_cast<float>(a * dxt.z + b * dyt.z + point.z);
        }
        Float3 n;
        const float v = sample(q, &n);
        value_sum = static_cast<float>(static_cast<double>(value_sum) + v);
        normal_sum.x = static_cast<float>(static_cast<double>(normal_sum.x) + n.x);
        normal_sum.y = static_cast<float>(static_cast<double>(normal_sum.y) + n.y);
        normal_sum.z = static_cast<float>(static_cast<double>(normal_sum.z) + n.z);
    }
    return {static_cast<float>(static_cast<double>(value_sum) / osa),
            Float3{static_cast<float>(static_cast<double>(normal_sum.x) / osa),
                   static_cast<float>(static_cast<double>(normal_sum.y) / osa),
                   static_cast<float>(static_cast<double>(normal_sum.z) / osa)}};
}

// True when the next rand() value is the one that follows exactly `draws` draws after srand(seed) (it reseeds).
inline bool drew_exactly(unsigned seed, int draws) {
    const int next = std::rand();
    std::srand(seed);
    for (int i = 0; i < draws; ++i) std::rand();
    return std::rand() == next;
}

}  // namespace testsupport
