// Four double lanes (x, y, z and an unused fourth) in two SSE2 registers, (x, y) and (z, -): the noise kernel's
// SSE2 form, part of the base x86-64 instruction set.
//
// Every operation is one IEEE operation per lane, the one the portable form (noise/lanes_portable.h) spells out
// lane by lane: a sum, a product, a quotient, an exact float-to-double widening or a round-to-nearest narrowing.
#pragma once

#include <emmintrin.h>

#include <climits>
#include <cstdint>

#include "noise/noise.h"
#include "noise/noise_tables.h"

namespace noise_lanes_sse2 {

struct Vec {
    __m128d xy, zw;
};
// Two floats in the low half of each register.
struct Floats {
    __m128 xy, zw;
};

[[gnu::always_inline]] inline Vec make(double x, double y, double z) { return {_mm_set_pd(y, x), _mm_set_pd(0.0, z)}; }
[[gnu::always_inline]] inline Vec splat(double a) { return {_mm_set1_pd(a), _mm_set1_pd(a)}; }
template <int Lane>
[[gnu::always_inline]] inline double lane(Vec a) {
    const __m128d half = Lane < 2 ? a.xy : a.zw;
    return _mm_cvtsd_f64(Lane % 2 == 0 ? half : _mm_unpackhi_pd(half, half));
}

[[gnu::always_inline]] inline Vec operator+(Vec a, Vec b) { return {_mm_add_pd(a.xy, b.xy), _mm_add_pd(a.zw, b.zw)}; }
[[gnu::always_inline]] inline Vec operator-(Vec a, Vec b) { return {_mm_sub_pd(a.xy, b.xy), _mm_sub_pd(a.zw, b.zw)}; }
[[gnu::always_inline]] inline Vec operator*(Vec a, Vec b) { return {_mm_mul_pd(a.xy, b.xy), _mm_mul_pd(a.zw, b.zw)}; }
[[gnu::always_inline]] inline Vec operator/(Vec a, Vec b) { return {_mm_div_pd(a.xy, b.xy), _mm_div_pd(a.zw, b.zw)}; }

template <int Lane>
[[gnu::always_inline]] inline Vec broadcast(Vec a) {
    const __m128d half = Lane < 2 ? a.xy : a.zw;
    const __m128d b = Lane % 2 == 0 ? _mm_unpacklo_pd(half, half) : _mm_unpackhi_pd(half, half);
    return {b, b};
}
// (a.x, a.x, b.x, b.x) * (a.y, b.y, a.y, b.y).
[[gnu::always_inline]] inline Vec xy_products(Vec a, Vec b) {
    const __m128d y = _mm_unpackhi_pd(a.xy, b.xy);  // (a.y, b.y)
    return {_mm_mul_pd(_mm_unpacklo_pd(a.xy, a.xy), y), _mm_mul_pd(_mm_unpacklo_pd(b.xy, b.xy), y)};
}
[[gnu::always_inline]] inline Vec scale4(Vec a, double f) {
    const __m128d s = _mm_set1_pd(f);
    return {_mm_mul_pd(a.xy, s), _mm_mul_pd(a.zw, s)};
}
template <int Mask>
[[gnu::always_inline]] inline Vec select(Vec near, Vec far) {
    __m128d xy;
    if constexpr ((Mask & 3) == 0) xy = near.xy;
    else if constexpr ((Mask & 3) == 3) xy = far.xy;
    else if constexpr ((Mask & 3) == 1) xy = _mm_move_sd(near.xy, far.xy);  // (far.x, near.y)
    else xy = _mm_move_sd(far.xy, near.xy);                                  // (near.x, far.y)
    return {xy, (Mask & 4) ? far.zw : near.zw};
}
// Rows are 32-byte aligned (noise/noise_tables.h), the unused fourth entry 0.
[[gnu::always_inline]] inline Vec load_row(const NoiseGradRow* row) { return {_mm_load_pd(&row->x), _mm_load_pd(&row->z)}; }

[[gnu::always_inline]] inline Floats zero_floats() { return {_mm_setzero_ps(), _mm_setzero_ps()}; }
[[gnu::always_inline]] inline Vec widen(Floats f) { return {_mm_cvtps_pd(f.xy), _mm_cvtps_pd(f.zw)}; }
[[gnu::always_inline]] inline Floats narrow(Vec a) { return {_mm_cvtpd_ps(a.xy), _mm_cvtpd_ps(a.zw)}; }
template <int Lane>
[[gnu::always_inline]] inline float lane(Floats f) {
    const __m128 half = Lane < 2 ? f.xy : f.zw;
    return _mm_cvtss_f32(Lane % 2 == 0 ? half : _mm_shuffle_ps(half, half, 1));
}

// The running float sums and the steps on them: sum + term, sum + a v and sum / total, each component widened,
// combined in double and rounded back to float.
[[gnu::always_inline]] inline Floats add_to(Floats sum, Vec term) { return narrow(widen(sum) + term); }
[[gnu::always_inline]] inline Floats add_scaled(Floats sum, double a, Floats v) { return narrow(widen(sum) + splat(a) * widen(v)); }
// v + 0 as a float sum: the same bits as narrow(widen(v) + 0), since that double sum is exact.
[[gnu::always_inline]] inline Floats plus_zero(Floats v) {
    return {_mm_add_ps(v.xy, _mm_setzero_ps()), _mm_add_ps(v.zw, _mm_setzero_ps())};
}
// (x, y, z, 0) in one register.
[[gnu::always_inline]] inline NoiseVec4 vec4(Floats f) { return _mm_movelh_ps(f.xy, f.zw); }
[[gnu::always_inline]] inline Floats divide(Floats sum, double total) { return narrow(widen(sum) / splat(total)); }
[[gnu::always_inline]] inline Floats multiply(Floats sum, double factor) { return narrow(widen(sum) * splat(factor)); }

// Lanes x, y and z of q rounded to float, s = float(q), split at their floor: writes the low eight bits of
// floor(s) to cell[0..2] and returns the fractions s - floor(s), each rounded to float (a float subtraction).
// Handles |s| < 2^31 only: returns false without writing anything when a lane lies beyond (huge, infinite or NaN).
[[gnu::always_inline]] inline bool floor_fraction(Vec q, uint32_t cell[3], Vec* fraction) {
    const __m128 s = _mm_movelh_ps(_mm_cvtpd_ps(q.xy), _mm_cvtpd_ps(q.zw));  // (x, y, z, -)
    // The truncation gives 0x80000000 for every lane outside the int range (and for NaN); -2^31 itself, the one
    // lane in range that gives it too, goes to the general path as well.
    __m128i t = _mm_cvttps_epi32(s);
    if (_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(t, _mm_set1_epi32(INT_MIN)))) & 7) return false;
    // One lower where the truncation lies above s (a negative non-integer). The truncated value and that integer
    // minus 1 are floats exactly.
    t = _mm_add_epi32(t, _mm_castps_si128(_mm_cmplt_ps(s, _mm_cvtepi32_ps(t))));
    cell[0] = static_cast<uint32_t>(_mm_cvtsi128_si32(t)) & 255u;
    cell[1] = static_cast<uint32_t>(_mm_extract_epi16(t, 2)) & 255u;
    cell[2] = static_cast<uint32_t>(_mm_extract_epi16(t, 4)) & 255u;
    const __m128 f = _mm_sub_ps(s, _mm_cvtepi32_ps(t));
    fraction->xy = _mm_cvtps_pd(f);
    fraction->zw = _mm_cvtps_pd(_mm_movehl_ps(f, f));
    return true;
}

}  // namespace noise_lanes_sse2
