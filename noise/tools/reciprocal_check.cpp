// Checks the two places where the noise kernel multiplies by a reciprocal instead of dividing
// (noise/noise_amplitudes.h), over every float v (all 2^32 bit patterns):
//  - for each depth below kNoiseReciprocalDepths, float(double(v) * (1 / T)) == float(double(v) / T), T the
//    amplitude sum;
//  - for each of those octaves at "Noise Size" 1, with s = double(v) + 1 and |s| < kNoiseUnitCellBound,
//    float(s * (1 / C)) == float(s / C), C the octave's cell size.
// Not part of the build or the tests (about two minutes of CPU time); the tests repeat it on a sample.
//
//   g++ -O2 -std=c++20 -ffp-contract=off -I. -pthread noise/tools/reciprocal_check.cpp -o /tmp/reciprocal_check
//   /tmp/reciprocal_check       prints each depth's mismatches (none) and exits non-zero on one
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <thread>
#include <vector>

#include "noise/noise_amplitudes.h"

namespace {

// Compares float(s / divisor) with float(s * reciprocal) for s = double(v) + shift over every float v, skipping
// those with |s| >= bound; prints the first mismatches and returns their count.
uint64_t compare(const char* what, int index, double divisor, double reciprocal, double shift, double bound) {
    constexpr unsigned kThreads = 4;
    std::atomic<uint64_t> mismatches{0};
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < kThreads; ++t) {
        workers.emplace_back([&, t] {
            for (uint64_t i = t; i < (uint64_t{1} << 32); i += kThreads) {
                const auto bits = static_cast<uint32_t>(i);
                float v;
                std::memcpy(&v, &bits, sizeof v);
                volatile double s = static_cast<double>(v) + shift;  // volatile: no folding of the two forms
                if (std::isfinite(bound) && !(std::fabs(s) < bound)) continue;
                const float quotient = static_cast<float>(s / divisor);
                const float product = static_cast<float>(s * reciprocal);
                if (std::memcmp(&quotient, &product, sizeof quotient) != 0 && mismatches.fetch_add(1) < 5)
                    std::printf("  %s %d, v = %a: quotient %a, product %a\n", what, index, v, quotient, product);
            }
        });
    }
    for (std::thread& w : workers) w.join();
    std::printf("%s %d: divisor %a, reciprocal %a: %llu mismatches\n", what, index, divisor, reciprocal,
                static_cast<unsigned long long>(mismatches.load()));
    return mismatches.load();
}

}  // namespace

int main() {
    constexpr double kAll = std::numeric_limits<double>::infinity();  // no bound: every v, NaN and infinities too
    uint64_t mismatches = 0;
    for (int k = 0; k < kNoiseReciprocalDepths; ++k) {
        mismatches += compare("amplitude sum of depth", k, noise_amplitudes.sum[k], noise_reciprocals.of_sum[k], 0.0,
                              kAll);
        mismatches += compare("unit cell size of octave", k, static_cast<float>(1.0 * noise_amplitudes.amplitude[k]),
                              noise_unit_cell_reciprocals.of_cell[k], 1.0, kNoiseUnitCellBound);
    }
    return mismatches == 0 ? 0 : 1;
}
