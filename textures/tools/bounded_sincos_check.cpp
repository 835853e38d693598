// Measures how far frame::bounded_sincos and both ranges of frame::short_sincos lie from the C library's sin and
// cos, against the allowances the patterns use (frame/bounded_sincos.h): the patterns' floats equal the C library's
// only if every distance found is within half the allowance. Also measures them against the 80-bit long double
// sinl and cosl, to show where the distance comes from. Not part of the build or the tests (a full run takes
// minutes on several cores):
//
//   g++ -O2 -std=c++20 -ffp-contract=off -fno-builtin -pthread -I. textures/tools/bounded_sincos_check.cpp \
//       -o /tmp/bounded_sincos_check
//   /tmp/bounded_sincos_check 0     every float within the inline range, as a double
//   /tmp/bounded_sincos_check 1     2^32 pseudo-random doubles in [-4, 4] (the weave's and marble's angles)
//   /tmp/bounded_sincos_check 2     2^32 pseudo-random doubles over the whole inline range, +-2^19
//   /tmp/bounded_sincos_check 3     2^32 doubles next to multiples of pi/2, where the reduction cancels most
//   /tmp/bounded_sincos_check 4     short_sincos: every float within its range, as a double
//   /tmp/bounded_sincos_check 5     short_sincos: 2^32 pseudo-random doubles over its range
//   /tmp/bounded_sincos_check 6     short_sincos: 2^32 doubles next to +-pi/2 and +-pi, where its terms cancel most
//   /tmp/bounded_sincos_check 7     short_sincos within 0.8 pi: every float within its range, as a double
//   /tmp/bounded_sincos_check 8     short_sincos within 0.8 pi: 2^32 pseudo-random doubles over its range
//   /tmp/bounded_sincos_check 9     short_sincos within 0.8 pi: 2^32 doubles next to +-pi/2 and its ends
//
// Run each again with GLIBC_TUNABLES=glibc.cpu.hwcaps=-AVX2,-FMA for glibc's non-FMA path. Prints the largest
// ratio of distance to allowance per mode (and its angle); exits non-zero when one reaches 1/2.
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "frame/bounded_sincos.h"

namespace {

struct Worst {
    double ratio = 0.0;      // distance from the C library over the allowance
    double angle = 0.0;
    double ours_ulps = 0.0;  // distance from the long double reading, in units of 2^-53 |v| + 2^-66
    double libm_ulps = 0.0;  // the C library's, in the same units
};

std::mutex worst_lock;
Worst worst;

enum class Form { kBounded, kHalfTurn, kAcross };

bool inline_sincos(Form form, double x, frame::SinCos* out) {
    switch (form) {
        case Form::kBounded: return frame::bounded_sincos(x, out);
        case Form::kHalfTurn: return frame::short_sincos<frame::ShortRange::kHalfTurn>(x, out);
        default: return frame::short_sincos<frame::ShortRange::kAcross>(x, out);
    }
}

void check(double x, Form form, Worst* local) {
    frame::SinCos ours;
    if (!inline_sincos(form, x, &ours)) return;
    const bool short_form = form != Form::kBounded;
    volatile double apart = x;  // keeps the compiler from fusing sin and cos into one call
    const double libm[2] = {std::sin(apart), std::cos(apart)};
    const long double exact[2] = {sinl(x), cosl(x)};
    const double mine[2] = {ours.sin, ours.cos};
    const double allowance[2] = {
        short_form ? frame::short_sin_allowance(x) : frame::sincos_allowance(mine[0]),
        short_form ? frame::kShortCosAllowance : frame::sincos_allowance(mine[1])};
    for (int k = 0; k < 2; ++k) {
        const double ratio = std::fabs(mine[k] - libm[k]) / allowance[k];
        const long double unit = std::fabs(exact[k]) * 0x1p-53L + 0x1p-66L;
        const double ours_ulps = static_cast<double>(std::fabs(mine[k] - exact[k]) / unit);
        const double libm_ulps = static_cast<double>(std::fabs(libm[k] - exact[k]) / unit);
        if (ratio > local->ratio) local->ratio = ratio, local->angle = x;
        if (ours_ulps > local->ours_ulps) local->ours_ulps = ours_ulps;
        if (libm_ulps > local->libm_ulps) local->libm_ulps = libm_ulps;
    }
}

uint64_t next(uint64_t* state) {
    *state ^= *state << 13;
    *state ^= *state >> 7;
    *state ^= *state << 17;
    return *state;
}

// `base` moved by `ulps` units in the last place (through its bit pattern, so across no sign or exponent change
// for the offsets used here).
double moved(double base, int64_t ulps) {
    uint64_t b;
    std::memcpy(&b, &base, sizeof b);
    b += static_cast<uint64_t>(ulps);
    double x;
    std::memcpy(&x, &b, sizeof x);
    return x;
}

}  // namespace

int main(int argc, char** argv) {
    const int mode = argc > 1 ? std::atoi(argv[1]) : 0;
    const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < threads; ++t) {
        workers.emplace_back([=] {
            Worst local;
            uint64_t state = 0x9E3779B97F4A7C15ull * (t + 1);
            for (uint64_t i = t; i < (uint64_t{1} << 32); i += threads) {
                const Form form = mode >= 7 ? Form::kAcross : mode >= 4 ? Form::kHalfTurn : Form::kBounded;
                const double short_limit = form == Form::kAcross ? frame::kAcrossSinCosLimit : frame::kShortSinCosLimit;
                if (mode == 0 || mode == 4 || mode == 7) {
                    const auto u = static_cast<uint32_t>(i);
                    float f;
                    std::memcpy(&f, &u, sizeof f);
                    check(f, form, &local);
                } else if (mode == 1 || mode == 2 || mode == 5 || mode == 8) {
                    const double unit = static_cast<double>(next(&state) >> 11) * 0x1p-53 - 0.5;
                    const double range = mode == 1   ? 8.0
                                         : mode == 2 ? 2.0 * frame::kBoundedSinCosLimit
                                                     : 2.0 * short_limit;
                    check(unit * range, form, &local);
                } else if (mode == 6 || mode == 9) {
                    // +-pi/2, or the end of the range (+-pi, or the limit within 0.8 pi), moved by up to 2^30 ulps
                    // either way; those beyond the range are left out by the form itself.
                    const uint64_t r = next(&state);
                    const double end = mode == 6 ? 3.141592653589793 : frame::kAcrossSinCosLimit;
                    const double base = (r & 1 ? -1.0 : 1.0) * (r & 2 ? end : 1.5707963267948966);
                    check(moved(base, static_cast<int64_t>((r >> 2) & 0x7fffffff) - 0x40000000), form, &local);
                } else {
                    // j pi/2 for |j| < 2^16, moved by up to 2^20 ulps either way.
                    const uint64_t r = next(&state);
                    const double j = static_cast<double>(static_cast<int64_t>(r & 0x1ffff) - 0x10000);
                    const double base = j * 1.5707963267948966;
                    check(moved(base, static_cast<int64_t>((r >> 17) & 0x1fffff) - 0x100000), form, &local);
                }
            }
            std::lock_guard<std::mutex> hold(worst_lock);
            if (local.ratio > worst.ratio) worst.ratio = local.ratio, worst.angle = local.angle;
            worst.ours_ulps = std::fmax(worst.ours_ulps, local.ours_ulps);
            worst.libm_ulps = std::fmax(worst.libm_ulps, local.libm_ulps);
        });
    }
    for (std::thread& w : workers) w.join();
    std::printf("mode %d: largest distance from the C library %.3g of the allowance (at %a); largest errors "
                "against long double: inline %.3g, C library %.3g (units of 2^-53 |v| + 2^-66)\n",
                mode, worst.ratio, worst.angle, worst.ours_ulps, worst.libm_ulps);
    return worst.ratio < 0.5 ? 0 : 1;
}
