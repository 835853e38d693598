// Integer views of floored coordinates that are defined for every float a host can pass.
//
// Converting a double outside the int range to int is undefined behaviour, and a texture coordinate can be
// anything: NaN, an infinity or 1e30. The lattice and cell patterns only ever need the floored coordinate modulo a
// small period (256 for the noise lattice, 2 for brick rows, 3 for the weave diagram), so these helpers return
// exactly that residue for every finite value, however large, and 0 for NaN and the infinities.
#pragma once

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

}  // namespace frame
