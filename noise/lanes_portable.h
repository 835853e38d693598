// Four double lanes (x, y, z and an unused fourth) as plain scalars: the noise kernel's portable form, for every
// machine and as the plain reading that the vector forms are tested against.
//
// Every operation is the scalar IEEE operation lane by lane (the vector forms in noise/lanes_sse2.h and
// noise/lanes_avx2.h do the same with one instruction for several lanes). The fourth lane carries nothing; this
// form never computes it and leaves it 0.
#pragma once

#include <cstdint>

#include "noise/noise.h"
#include "noise/noise_tables.h"

namespace noise_lanes_portable {

struct Vec {
    double v[4];
};
struct Floats {
    float v[4];
};

[[gnu::always_inline]] inline Vec make(double x, double y, double z) { return {{x, y, z, 0.0}}; }
[[gnu::always_inline]] inline Vec splat(double a) { return {{a, a, a, 0.0}}; }
template <int Lane>
[[gnu::always_inline]] inline double lane(Vec a) {
    return a.v[Lane];
}

[[gnu::always_inline]] inline Vec operator+(Vec a, Vec b) { return {{a.v[0] + b.v[0], a.v[1] + b.v[1], a.v[2] + b.v[2], 0.0}}; }
[[gnu::always_inline]] inline Vec operator-(Vec a, Vec b) { return {{a.v[0] - b.v[0], a.v[1] - b.v[1], a.v[2] - b.v[2], 0.0}}; }
[[gnu::always_inline]] inline Vec operator*(Vec a, Vec b) { return {{a.v[0] * b.v[0], a.v[1] * b.v[1], a.v[2] * b.v[2], 0.0}}; }
[[gnu::always_inline]] inline Vec operator/(Vec a, Vec b) { return {{a.v[0] / b.v[0], a.v[1] / b.v[1], a.v[2] / b.v[2], 0.0}}; }

// Lane `Lane` of a in all lanes (here all four: the corner weights use the fourth lane too).
template <int Lane>
[[gnu::always_inline]] inline Vec broadcast(Vec a) {
    return {{a.v[Lane], a.v[Lane], a.v[Lane], a.v[Lane]}};
}
// (a.x, a.x, b.x, b.x) * (a.y, b.y, a.y, b.y): the four products W(dx_i) W(dy_j), (i, j) = (0,0), (0,1), (1,0),
// (1,1), each x weight times the y weight.
[[gnu::always_inline]] inline Vec xy_products(Vec a, Vec b) {
    return {{a.v[0] * a.v[1], a.v[0] * b.v[1], b.v[0] * a.v[1], b.v[0] * b.v[1]}};
}
// The four corner products times one factor (all four lanes).
[[gnu::always_inline]] inline Vec scale4(Vec a, double f) { return {{a.v[0] * f, a.v[1] * f, a.v[2] * f, a.v[3] * f}}; }
// Lane by lane from `near` or `far`: x from far when bit 0 of Mask is set, y for bit 1, z for bit 2.
template <int Mask>
[[gnu::always_inline]] inline Vec select(Vec near, Vec far) {
    return {{(Mask & 1) ? far.v[0] : near.v[0], (Mask & 2) ? far.v[1] : near.v[1], (Mask & 4) ? far.v[2] : near.v[2],
             0.0}};
}
// The gradient row (x, y, z) of a slot.
[[gnu::always_inline]] inline Vec load_row(const NoiseGradRow* row) { return {{row->x, row->y, row->z, 0.0}}; }

[[gnu::always_inline]] inline Floats zero_floats() { return {{0.0f, 0.0f, 0.0f, 0.0f}}; }
[[gnu::always_inline]] inline Vec widen(Floats f) { return {{f.v[0], f.v[1], f.v[2], 0.0}}; }
[[gnu::always_inline]] inline Floats narrow(Vec a) {
    return {{static_cast<float>(a.v[0]), static_cast<float>(a.v[1]), static_cast<float>(a.v[2]), 0.0f}};
}
template <int Lane>
[[gnu::always_inline]] inline float lane(Floats f) {
    return f.v[Lane];
}

// The running float sums and the steps on them: sum + term, sum + a v and sum / total, each component widened,
// combined in double and rounded back to float.
[[gnu::always_inline]] inline Floats add_to(Floats sum, Vec term) { return narrow(widen(sum) + term); }
[[gnu::always_inline]] inline Floats add_scaled(Floats sum, double a, Floats v) { return narrow(widen(sum) + splat(a) * widen(v)); }
[[gnu::always_inline]] inline Floats plus_zero(Floats v) { return narrow(widen(v) + splat(0.0)); }
[[gnu::always_inline]] inline NoiseVec4 vec4(Floats f) { return NoiseVec4{f.v[0], f.v[1], f.v[2], 0.0f}; }
[[gnu::always_inline]] inline Floats divide(Floats sum, double total) { return narrow(widen(sum) / splat(total)); }
[[gnu::always_inline]] inline Floats multiply(Floats sum, double factor) { return narrow(widen(sum) * splat(factor)); }

// The portable form leaves every axis to the kernel's scalar floor.
[[gnu::always_inline]] inline bool floor_fraction(Vec, uint32_t[3], Vec*) { return false; }

}  // namespace noise_lanes_portable
