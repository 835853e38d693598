// Two doubles side by side, and two floats side by side, for the noise's inner loop.
//
// Every operation here is one IEEE operation per lane: a sum, a product, a quotient, an exact float-to-double
// widening or a round-to-nearest double-to-float narrowing, exactly what the same line of scalar code does. A
// lane's result is therefore the bit pattern the scalar code gives, and the noise can carry two of its values (the
// x and y components, the near and far corner of an axis, the z terms of two corners) through one instruction.
//
// On x86-64 the pairs are SSE2 registers (part of the base instruction set, so no flag is needed); elsewhere, or
// with NOISE_PORTABLE defined, they are plain structs of two scalars with the same operations. The test suite
// builds the portable form too and checks that both give the same bits.
#pragma once

#include <cstdint>

#if defined(__SSE2__) && !defined(NOISE_PORTABLE)
#define NOISE_PAIR_SSE2 1
#include <emmintrin.h>
#else
#define NOISE_PAIR_SSE2 0
#endif

namespace noise_pair {

#if NOISE_PAIR_SSE2

struct Pair {
    __m128d v;
};
// Two floats in the low half of a register (the high half is unused).
struct FloatPair {
    __m128 v;
};

inline Pair make(double lo, double hi) { return {_mm_set_pd(hi, lo)}; }
inline Pair splat(double a) { return {_mm_set1_pd(a)}; }
inline double lo(Pair a) { return _mm_cvtsd_f64(a.v); }
inline double hi(Pair a) { return _mm_cvtsd_f64(_mm_unpackhi_pd(a.v, a.v)); }
// (p[0], p[1]) from a 16-byte aligned address, and (*lo, *hi) from two addresses.
inline Pair load(const double* p) { return {_mm_load_pd(p)}; }
inline Pair load(const double* lo, const double* hi) { return {_mm_loadh_pd(_mm_load_sd(lo), hi)}; }

inline Pair operator+(Pair a, Pair b) { return {_mm_add_pd(a.v, b.v)}; }
inline Pair operator-(Pair a, Pair b) { return {_mm_sub_pd(a.v, b.v)}; }
inline Pair operator*(Pair a, Pair b) { return {_mm_mul_pd(a.v, b.v)}; }
inline Pair operator/(Pair a, Pair b) { return {_mm_div_pd(a.v, b.v)}; }
// (a.lo + b.lo, a.hi): a sum in the low lane only.
inline Pair add_lo(Pair a, Pair b) { return {_mm_add_sd(a.v, b.v)}; }

// (a.lo, a.lo) and (a.hi, a.hi), as whole-register copies (which can read their operand from memory).
inline Pair splat_lo(Pair a) { return {_mm_castsi128_pd(_mm_shuffle_epi32(_mm_castpd_si128(a.v), 0x44))}; }
inline Pair splat_hi(Pair a) { return {_mm_castsi128_pd(_mm_shuffle_epi32(_mm_castpd_si128(a.v), 0xEE))}; }
// (a.lo, b.lo), (a.lo, b.hi), (a.hi, b.lo), (a.hi, b.hi).
inline Pair lo_lo(Pair a, Pair b) { return {_mm_unpacklo_pd(a.v, b.v)}; }
inline Pair lo_hi(Pair a, Pair b) { return {_mm_move_sd(b.v, a.v)}; }
inline Pair hi_lo(Pair a, Pair b) { return {_mm_shuffle_pd(a.v, b.v, 1)}; }
inline Pair hi_hi(Pair a, Pair b) { return {_mm_unpackhi_pd(a.v, b.v)}; }

inline FloatPair zero_floats() { return {_mm_setzero_ps()}; }
inline Pair widen(FloatPair f) { return {_mm_cvtps_pd(f.v)}; }
inline FloatPair narrow(Pair a) { return {_mm_cvtpd_ps(a.v)}; }
inline float lo(FloatPair f) { return _mm_cvtss_f32(f.v); }
inline float hi(FloatPair f) { return _mm_cvtss_f32(_mm_shuffle_ps(f.v, f.v, 1)); }

// Both lanes of q rounded to float, s = float(q), split at their floor: writes the low eight bits of floor(s) to
// cell[0] and cell[1] and returns the fractions s - floor(s), each rounded to float (a float subtraction). Handles
// |s| < 2^31 only: returns false without writing anything when a lane lies beyond (huge, infinite or NaN).
inline bool floor_fraction(Pair q, uint32_t cell[2], Pair* fraction) {
    const __m128 s = _mm_cvtpd_ps(q.v);
    // The truncation gives 0x80000000 for every lane outside the int range (and for NaN); -2^31 itself, the one
    // lane in range that gives it too, goes to the general path as well.
    __m128i t = _mm_cvttps_epi32(s);
    if (_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(t, _mm_set1_epi32(INT32_MIN)))) & 3) return false;
    // One lower where the truncation lies above s (a negative non-integer). The truncated value and that integer
    // minus 1 are floats exactly.
    const __m128 above = _mm_cmplt_ps(s, _mm_cvtepi32_ps(t));
    t = _mm_add_epi32(t, _mm_castps_si128(above));
    cell[0] = static_cast<uint32_t>(_mm_cvtsi128_si32(t)) & 255u;
    cell[1] = static_cast<uint32_t>(_mm_extract_epi16(t, 2)) & 255u;
    fraction->v = _mm_cvtps_pd(_mm_sub_ps(s, _mm_cvtepi32_ps(t)));
    return true;
}

#else

struct Pair {
    double l, h;
};
struct FloatPair {
    float l, h;
};

inline Pair make(double lo, double hi) { return {lo, hi}; }
inline Pair splat(double a) { return {a, a}; }
inline double lo(Pair a) { return a.l; }
inline double hi(Pair a) { return a.h; }
inline Pair load(const double* p) { return {p[0], p[1]}; }
inline Pair load(const double* lo, const double* hi) { return {*lo, *hi}; }

inline Pair operator+(Pair a, Pair b) { return {a.l + b.l, a.h + b.h}; }
inline Pair operator-(Pair a, Pair b) { return {a.l - b.l, a.h - b.h}; }
inline Pair operator*(Pair a, Pair b) { return {a.l * b.l, a.h * b.h}; }
inline Pair operator/(Pair a, Pair b) { return {a.l / b.l, a.h / b.h}; }
inline Pair add_lo(Pair a, Pair b) { return {a.l + b.l, a.h}; }

inline Pair splat_lo(Pair a) { return {a.l, a.l}; }
inline Pair splat_hi(Pair a) { return {a.h, a.h}; }
inline Pair lo_lo(Pair a, Pair b) { return {a.l, b.l}; }
inline Pair lo_hi(Pair a, Pair b) { return {a.l, b.h}; }
inline Pair hi_lo(Pair a, Pair b) { return {a.h, b.l}; }
inline Pair hi_hi(Pair a, Pair b) { return {a.h, b.h}; }

inline FloatPair zero_floats() { return {0.0f, 0.0f}; }
inline Pair widen(FloatPair f) { return {f.l, f.h}; }
inline FloatPair narrow(Pair a) { return {static_cast<float>(a.l), static_cast<float>(a.h)}; }
inline float lo(FloatPair f) { return f.l; }
inline float hi(FloatPair f) { return f.h; }

// The portable form leaves every axis to the general scalar path.
inline bool floor_fraction(Pair, uint32_t[2], Pair*) { return false; }

#endif

}  // namespace noise_pair
