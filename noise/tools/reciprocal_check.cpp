// Checks, for each depth below kNoiseReciprocalDepths, that multiplying a float by the reciprocal of the amplitude
// sum gives the bits of the division the noise is defined with: float(double(v) * (1 / T)) == float(double(v) / T)
// for all 2^32 float bit patterns v. The kernel relies on it (noise/noise_amplitudes.h). Not part of the build or
// the tests (about a minute of CPU time); the tests repeat it on a sample.
//
//   g++ -O2 -std=c++20 -ffp-contract=off -I. -pthread noise/tools/reciprocal_check.cpp -o /tmp/reciprocal_check
//   /tmp/reciprocal_check       prints each depth's mismatches (none) and exits non-zero on one
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "noise/noise_amplitudes.h"

int main() {
    constexpr unsigned kThreads = 4;
    uint64_t total_mismatches = 0;
    for (int depth = 0; depth < kNoiseReciprocalDepths; ++depth) {
        const double sum = noise_amplitudes.sum[depth];
        const double reciprocal = noise_reciprocals.of_sum[depth];
        std::atomic<uint64_t> mismatches{0};
        std::vector<std::thread> workers;
        for (unsigned t = 0; t < kThreads; ++t) {
            workers.emplace_back([&, t] {
                for (uint64_t i = t; i < (uint64_t{1} << 32); i += kThreads) {
                    const auto bits = static_cast<uint32_t>(i);
                    float v;
                    std::memcpy(&v, &bits, sizeof v);
                    volatile double wide = v;  // one widening, as the kernel's; no folding across the two forms
                    const float quotient = static_cast<float>(wide / sum);
                    const float product = static_cast<float>(wide * reciprocal);
                    if (std::memcmp(&quotient, &product, sizeof quotient) != 0 && mismatches.fetch_add(1) < 5)
                        std::printf("  depth %d, v = %a: quotient %a, product %a\n", depth, v, quotient, product);
                }
            });
        }
        for (std::thread& w : workers) w.join();
        std::printf("depth %d: amplitude sum %a, reciprocal %a: %llu mismatches\n", depth, sum, reciprocal,
                    static_cast<unsigned long long>(mismatches.load()));
        total_mismatches += mismatches.load();
    }
    return total_mismatches == 0 ? 0 : 1;
}
