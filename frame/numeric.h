// Numeric helpers of the patterns, defined for every float a host can pass.
//
// Integer views of floored coordinates: converting a double outside the int range to int is undefined behaviour,
// and a texture coordinate can be anything: NaN, an infinity or 1e30. The lattice and cell patterns only ever need
// the floored coordinate modulo a small period (256 for the noise lattice, 2 for brick rows, 3 for the weave
// diagram), so floor_mod returns exactly that residue for every finite value, however large, and 0 for NaN and the
// infinities. Beside it a floor with a shorter chain of operations, and the check that lets a faster reading of a
// stored float stand in for the exact one.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

namespace frame {

// floor(v) through rounding to the nearest integer by adding and subtracting 1.5 * 2^52, one lower where that is
// above v: a shorter chain than the compiler's floor without SSE4.1 (a conversion to a 64-bit integer and back).
// Equal to std::floor(v) for every v, except that floor(-0) gives +0; outside +-2^51 (and for NaN) it is std::floor.
[[gnu::always_inline]] inline double floor_short(double v) {
    if (!(std::fabs(v) < 0x1p51)) return std::floor(v);
    const double nearest = (v + 0x1.8p52) - 0x1.8p52;
    return nearest - (nearest > v ? 1.0 : 0.0);
}

// A coordinate's unit cell: floor(x), and the offset from the cell's centre rounded to float, (x - floor(x)) - 0.5,
// with the bits of that expression for every float x. Below 2^51 it starts from the nearest integer n: x - n = d is
// exact, and the offset is d - 0.5, or d + 0.5 below n (where floor(x) = n - 1). The latter is (x - floor(x)) - 0.5
// with one rounding instead of two, and the two agree: for |x| >= 2^-30 both are exact, and closer to 0 both lie
// within 2^-30 of 0.5 and round to the float 0.5. A shorter chain than the floor first, as the offset starts a
// pattern's. Beyond 2^51, NaN and the infinities go through std::floor.
struct CellOffset {
    double floor;
    float offset;
};
[[gnu::always_inline]] inline CellOffset cell_offset(float x) {
    const double v = x;
    if (!(std::fabs(v) < 0x1p51)) {
        const double f = std::floor(v);
        return {f, static_cast<float>(v - f - 0.5)};
    }
    const double nearest = (v + 0x1.8p52) - 0x1.8p52;
    const bool below = nearest > v;
    const double d = v - nearest;
    return {nearest - (below ? 1.0 : 0.0), static_cast<float>(d + (below ? 0.5 : -0.5))};
}

// A whole number f (a floored coordinate) modulo m, in [0, m), for m > 0. Exact for every finite f (fmod is exact);
// NaN and infinities give 0.
inline int32_t residue(double f, int32_t m) {
    if (f >= -0x1p62 && f < 0x1p62) {
        const int64_t r = static_cast<int64_t>(f) % m;
        return static_cast<int32_t>(r < 0 ? r + m : r);
    }
    if (!std::isfinite(f)) return 0;
    const double r = std::fmod(f, static_cast<double>(m));
    return static_cast<int32_t>(r < 0 ? r + m : r);
}

// floor(v) modulo m, in [0, m), for m > 0, for every v (NaN and infinities give 0).
inline int32_t floor_mod(double v, int32_t m) { return residue(std::floor(v), m); }

// True when the float nearest to `lo` is the float nearest to `hi`, bit for bit (so +0 and -0 differ) and not NaN:
// then every double between them rounds to that float too, since rounding keeps order. This lets a faster reading of
// a value that is stored as a float stand in for the exact one: when the exact double lies within a known distance
// of the fast one, and both ends of that distance round alike, the fast value's float is the exact one's. (Callers
// round the fast value itself, not an end: it is ready sooner.)
[[gnu::always_inline]] inline bool rounds_alike(double lo, double hi) {
    const float a = static_cast<float>(lo);
    const float b = static_cast<float>(hi);
    return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b) && a == a;
}

}  // namespace frame
