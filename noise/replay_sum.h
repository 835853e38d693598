// Replaying a float running sum: `o = float(o + d)` repeated `count` times, in bounded time.
//
// The octaves beyond the fixed point of the noise amplitude (the smallest subnormal, which 0.61 times rounds back
// to itself) all add the same increment to the same float sums. A sum near 0 can creep by one subnormal step per
// octave for millions of octaves before its spacing outgrows the increment; replay_sum gives the bits of the plain
// loop without walking every step.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

namespace noise_replay {

inline bool same_bits(float a, float b) { return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b); }

// The closed interval around v on which every real rounds to float on one grid of spacing: [-2^-125, 2^-125]
// (spacing 2^-149) for small values, otherwise v's binade with both ends, on the side of v's sign.
inline void uniform_grid(float v, double* lo, double* hi) {
    constexpr double kSmall = 0x1p-125;
    if (std::fabs(v) <= kSmall) {
        *lo = -kSmall;
        *hi = kSmall;
        return;
    }
    int e;
    std::frexp(std::fabs(static_cast<double>(v)), &e);  // |v| in [2^(e-1), 2^e)
    const double low = std::ldexp(1.0, e - 1), high = std::ldexp(1.0, e);
    if (v > 0) {
        *lo = low;
        *hi = high;
    } else {
        *lo = -high;
        *hi = -low;
    }
}

// The running float sum o after `count` more additions of d, each computed in double and rounded to float, as
// the plain loop `o = float(o + d)` gives it. On one uniform grid, with round-to-nearest-even, every addition that
// starts from a point the grid's own rounding produced moves o by the same amount (a tie always lands on an even
// point), so runs of such additions are taken at once; only the additions around a change of grid are made one
// by one.
inline float replay_sum(float o, double d, int64_t count) {
    while (count > 0) {
        const float next = static_cast<float>(o + d);
        --count;
        if (same_bits(next, o)) return o;
        const float from = o;
        o = next;
        // `next` came from `from` by a rounding on the grid of `next` only if both the sum and `from` lie on it.
        double lo, hi;
        uniform_grid(next, &lo, &hi);
        if (count < 2 || !(from >= lo && from <= hi && from + d >= lo && from + d <= hi)) continue;
        const float after = static_cast<float>(o + d);
        if (same_bits(after, o) || !(o + d >= lo && o + d <= hi && after >= lo && after <= hi)) continue;
        // From `o`, itself a rounding on this grid, every addition moves by `inc` while sum and result stay on
        // the grid. Jump all but the last of them with one step of margin, then make the last one as written, so
        // that a landing on zero gets the sign the rounding gives it.
        const double inc = static_cast<double>(after) - o;
        const double room = inc > 0 ? (hi - o - d) / inc : (o + d - lo) / -inc;
        double steps = std::floor(room) - 2.0;
        if (!(steps > 0)) continue;
        if (steps > static_cast<double>(count - 1)) steps = static_cast<double>(count - 1);
        const double before_last = o + steps * inc;
        o = static_cast<float>(before_last + d);
        count -= static_cast<int64_t>(steps) + 1;
    }
    return o;
}

}  // namespace noise_replay
