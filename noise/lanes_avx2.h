// Four double lanes (x, y, z and an unused fourth) in one AVX register: the noise kernel's AVX2 form.
//
// Every operation is one IEEE operation per lane, the one the portable form (noise/lanes_portable.h) spells out
// lane by lane: a sum, a product, a quotient, an exact float-to-double widening or a round-to-nearest narrowing.
// No fused multiply-add anywhere (its single rounding would change the bits). Included only by
// noise/noise_kernel_avx2.cpp, inside its AVX2 target region; the kernel runs only where the processor has AVX2.
#pragma once

#include <immintrin.h>

#include <climits>
#include <cstdint>

#include "noise/noise.h"
#include "noise/noise_tables.h"

namespace noise_lanes_avx2 {

struct Vec {
    __m256d v;
};
// The running float sums stay in two SSE registers, (x, y) and (z, -), two floats in the low half of each: a
// conversion between four floats and four doubles crosses the halves of an AVX register and takes about twice as
// long as one within a half, and the chain of sums is what a call waits for.
struct Floats {
    __m128 xy, zw;
};

[[gnu::always_inline]] inline Vec make(double x, double y, double z) { return {_mm256_set_pd(0.0, z, y, x)}; }
[[gnu::always_inline]] inline Vec splat(double a) { return {_mm256_set1_pd(a)}; }
template <int Lane>
[[gnu::always_inline]] inline double lane(Vec a) {
    if constexpr (Lane < 2) {
        const __m128d low = _mm256_castpd256_pd128(a.v);
        return _mm_cvtsd_f64(Lane == 0 ? low : _mm_unpackhi_pd(low, low));
    } else {
        const __m128d high = _mm256_extractf128_pd(a.v, 1);
        return _mm_cvtsd_f64(Lane == 2 ? high : _mm_unpackhi_pd(high, high));
    }
}

[[gnu::always_inline]] inline Vec operator+(Vec a, Vec b) { return {_mm256_add_pd(a.v, b.v)}; }
[[gnu::always_inline]] inline Vec operator-(Vec a, Vec b) { return {_mm256_sub_pd(a.v, b.v)}; }
[[gnu::always_inline]] inline Vec operator*(Vec a, Vec b) { return {_mm256_mul_pd(a.v, b.v)}; }
[[gnu::always_inline]] inline Vec operator/(Vec a, Vec b) { return {_mm256_div_pd(a.v, b.v)}; }

template <int Lane>
[[gnu::always_inline]] inline Vec broadcast(Vec a) {
    return {_mm256_permute4x64_pd(a.v, Lane * 0x55)};
}
// (a.x, a.x, b.x, b.x) * (a.y, b.y, a.y, b.y).
[[gnu::always_inline]] inline Vec xy_products(Vec a, Vec b) {
    const __m256d x = _mm256_permute4x64_pd(_mm256_unpacklo_pd(a.v, b.v), 0x50);  // (a.x, a.x, b.x, b.x)
    const __m256d y = _mm256_permute4x64_pd(_mm256_unpackhi_pd(a.v, b.v), 0x44);  // (a.y, b.y, a.y, b.y)
    return {_mm256_mul_pd(x, y)};
}
[[gnu::always_inline]] inline Vec scale4(Vec a, double f) { return {_mm256_mul_pd(a.v, _mm256_set1_pd(f))}; }
template <int Mask>
[[gnu::always_inline]] inline Vec select(Vec near, Vec far) {
    return {_mm256_blend_pd(near.v, far.v, Mask & 7)};
}
// Rows are 32-byte aligned (noise/noise_tables.h), the unused fourth entry 0.
[[gnu::always_inline]] inline Vec load_row(const NoiseGradRow* row) { return {_mm256_load_pd(&row->x)}; }

[[gnu::always_inline]] inline Floats zero_floats() { return {_mm_setzero_ps(), _mm_setzero_ps()}; }
[[gnu::always_inline]] inline Vec widen(Floats f) { return {_mm256_set_m128d(_mm_cvtps_pd(f.zw), _mm_cvtps_pd(f.xy))}; }
[[gnu::always_inline]] inline Floats narrow(Vec a) {
    return {_mm_cvtpd_ps(_mm256_castpd256_pd128(a.v)), _mm_cvtpd_ps(_mm256_extractf128_pd(a.v, 1))};
}
template <int Lane>
[[gnu::always_inline]] inline float lane(Floats f) {
    const __m128 half = Lane < 2 ? f.xy : f.zw;
    return _mm_cvtss_f32(Lane % 2 == 0 ? half : _mm_shuffle_ps(half, half, 1));
}

// The running float sums and the steps on them: sum + term, sum + a v and sum / total, each component widened,
// combined in double and rounded back to float, half by half.
[[gnu::always_inline]] inline Floats add_to(Floats sum, Vec term) {
    return {_mm_cvtpd_ps(_mm_add_pd(_mm_cvtps_pd(sum.xy), _mm256_castpd256_pd128(term.v))),
            _mm_cvtpd_ps(_mm_add_pd(_mm_cvtps_pd(sum.zw), _mm256_extractf128_pd(term.v, 1)))};
}
[[gnu::always_inline]] inline Floats add_scaled(Floats sum, double a, Floats v) {
    const __m128d s = _mm_set1_pd(a);
    return {_mm_cvtpd_ps(_mm_add_pd(_mm_cvtps_pd(sum.xy), _mm_mul_pd(s, _mm_cvtps_pd(v.xy)))),
            _mm_cvtpd_ps(_mm_add_pd(_mm_cvtps_pd(sum.zw), _mm_mul_pd(s, _mm_cvtps_pd(v.zw))))};
}
// v + 0 as a float sum: the same bits as narrow(widen(v) + 0), since that double sum is exact.
[[gnu::always_inline]] inline Floats plus_zero(Floats v) {
    return {_mm_add_ps(v.xy, _mm_setzero_ps()), _mm_add_ps(v.zw, _mm_setzero_ps())};
}
// (x, y, z, 0) in one register.
[[gnu::always_inline]] inline NoiseVec4 vec4(Floats f) { return _mm_movelh_ps(f.xy, f.zw); }
[[gnu::always_inline]] inline Floats divide(Floats sum, double total) {
    const __m128d t = _mm_set1_pd(total);
    return {_mm_cvtpd_ps(_mm_div_pd(_mm_cvtps_pd(sum.xy), t)), _mm_cvtpd_ps(_mm_div_pd(_mm_cvtps_pd(sum.zw), t))};
}
[[gnu::always_inline]] inline Floats multiply(Floats sum, double factor) {
    const __m128d f = _mm_set1_pd(factor);
    return {_mm_cvtpd_ps(_mm_mul_pd(_mm_cvtps_pd(sum.xy), f)), _mm_cvtpd_ps(_mm_mul_pd(_mm_cvtps_pd(sum.zw), f))};
}

// Lanes x, y and z of q rounded to float, s = float(q), split at their floor: writes the low eight bits of
// floor(s) to cell[0..2] and returns the fractions s - floor(s), each rounded to float (a float subtraction).
// Handles |s| < 2^31 only: returns false without writing anything when a lane lies beyond (huge, infinite or NaN).
[[gnu::always_inline]] inline bool floor_fraction(Vec q, uint32_t cell[3], Vec* fraction) {
    const __m128 s = _mm256_cvtpd_ps(q.v);
    // floor(s) exactly (a float), and its truncation, which gives 0x80000000 for every lane outside the int range
    // (and for NaN); -2^31 itself, the one lane in range that gives it too, goes to the general path as well.
    const __m128 floored = _mm_floor_ps(s);
    const __m128i t = _mm_cvttps_epi32(floored);
    if (_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(t, _mm_set1_epi32(INT_MIN)))) & 7) return false;
    const __m128i low = _mm_and_si128(t, _mm_set1_epi32(255));
    cell[0] = static_cast<uint32_t>(_mm_cvtsi128_si32(low));
    cell[1] = static_cast<uint32_t>(_mm_extract_epi32(low, 1));
    cell[2] = static_cast<uint32_t>(_mm_extract_epi32(low, 2));
    // At s = -0 the fraction is +0 here where the truncation gives -0; a zero fraction only ever multiplies terms
    // whose sum stays +0 (x and far weights 1 and 0), so the result's bits are the same.
    fraction->v = _mm256_cvtps_pd(_mm_sub_ps(s, floored));
    return true;
}

}  // namespace noise_lanes_avx2
