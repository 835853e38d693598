// Integer views of floored coordinates that are defined for every float a host can pass.
//
// Converting a double outside the int range to int is undefined behaviour, and a texture coordinate can be
// anything: NaN, an infinity or 1e30. The lattice and cell patterns only ever need the floored coordinate modulo a
// small period (256 for the noise lattice, 2 for brick rows, 3 for the weave diagram), so these helpers return
// exactly that residue for every finite value, however large, and 0 for NaN and the infinities.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

namespace frame {

// floor(v) modulo m, in [0, m), for m > 0. Exact for every finite v (fmod is exact); NaN and infinities give 0.
inline int32_t floor_mod(double v, int32_t m) {
    const double f = std::floor(v);
    if (f >= -0x1p62 && f < 0x1p62) {
        const int64_t r = static_cast<int64_t>(f) % m;
        return static_cast<int32_t>(r < 0 ? r + m : r);
    }
    if (!std::isfinite(f)) return 0;
    const double r = std::fmod(f, static_cast<double>(m));
    return static_cast<int32_t>(r < 0 ? r + m : r);
}

// True when the float nearest to `lo` is the float nearest to `hi`, bit for bit (so +0 and -0 differ) and not NaN,
// storing it in `out`: then every double between them rounds to it too, since rounding keeps order. This lets a
// faster reading of a value that is stored as a float stand in for the exact one: when the exact double lies within
// a known distance of the fast one, and both ends of that distance round alike, the exact double's float is known.
[[gnu::always_inline]] inline bool rounds_alike(double lo, double hi, float* out) {
    const float a = static_cast<float>(lo);
    const float b = static_cast<float>(hi);
    *out = a;
    return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b) && a == a;
}

}  // namespace frame
