// Sine and cosine inline, for results that are rounded to float, with the C library's floats.
//
// The patterns take sin and cos of an angle and round what they make of them to float. The C library's sin and cos
// are the reference for those floats, and they are not correctly rounded (glibc's FMA and non-FMA paths differ on
// a small share of inputs), so no own sine can promise their double bits. It does not have to: both it and the
// C library lie within a tiny, known distance of the true value, and a float that every double within that distance
// rounds to is the float the C library's value rounds to as well. So a pattern computes its floats from
// bounded_sincos, checks with rounds_alike that the floats at both ends of the error allowance are the same, and
// takes the C library's sin and cos (the plain reading, unchanged) in the rare case they are not: near a float
// rounding boundary, near a zero of the sine or cosine where a relative bound means nothing, for NaN, infinite or
// huge angles.
//
// How large the allowance is, and why it holds. The angle is reduced by the nearest multiple j of pi/2 in two
// parts: j * P1 is exact (P1 has 33 significant bits and |j| < 2^20) and x - j * P1 is exact (the two are within a
// factor of 2 of each other), so the reduced r = (x - j P1) - j P2 is off by one rounding (2^-53 |r|) plus
// |j| 2^-87 from P2 and at most 2^-69 from rounding j P2: below 2^-53 |r| + 2^-66. On |r| <= pi/4 the Taylor
// series of sin to r^17 and of cos to r^18 are within 2^-63 of the functions; their evaluation (Estrin's scheme,
// a dozen roundings on terms below 0.31) adds a few units of 2^-53 relative to the result, which is at least
// |sin r| >= 0.63 |r| or cos r >= 0.7. The whole: |ours - true| < 2^-50 |true| + 2^-65. The C library's sin and cos
// are within one unit in the last place (2^-52 |true|). The allowance is a bit more than twice their sum,
// 2^-47 |v| + 2^-62, so that the ends v -+ allowance, rounded when they are formed, still enclose the C library's
// value. bounded_sincos_check (textures/tools) compares both with the 80-bit long double reading on billions of
// angles and reports the largest errors found, far inside the allowance.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

#include "frame/numeric.h"

namespace frame {

struct SinCos {
    double sin;
    double cos;
};

// Angles beyond this take the C library (the reduction's bound on j).
constexpr double kBoundedSinCosLimit = 0x1p19;

// False in the unoptimised digest build, where every caller takes the C library's sin and cos: a pattern's own
// series of a sine or cosine (the weave's half-width) is left out there as well.
#ifdef TEXTURE_LIBRARY_SINCOS_ONLY
constexpr bool kInlineSinCos = false;
#else
constexpr bool kInlineSinCos = true;
#endif

// How far the C library's sin or cos may lie from bounded_sincos's value v, with the margin described above.
[[gnu::always_inline]] inline double sincos_allowance(double v) { return std::fabs(v) * 0x1p-47 + 0x1p-62; }

namespace sincos_detail {

// pi/2 as P1 + P2: P1 has 33 significant bits (its multiples by |j| < 2^20 are exact), P2 is the rest to double.
constexpr double kP1 = 0x1.921fb544p0;
constexpr double kP2 = 0x1.0b4611a626331p-34;
constexpr double kTwoOverPi = 0x1.45f306dc9c883p-1;
// Adding and subtracting 1.5 * 2^52 rounds a double below 2^51 to the nearest integer.
constexpr double kRoundingShift = 0x1.8p52;

// Taylor coefficients (-1)^k / (2k + 1)! of sin r = r + r z S(z), z = r^2, to r^17, and (-1)^k / (2k)! of
// cos r = 1 - z / 2 + z^2 C(z), to r^18, each the double nearest to the fraction.
constexpr double kS[8] = {-1.0 / 6.0,           1.0 / 120.0,           -1.0 / 5040.0,         1.0 / 362880.0,
                          -1.0 / 39916800.0,    1.0 / 6227020800.0,    -1.0 / 1307674368000.0, 1.0 / 355687428096000.0};
constexpr double kC[8] = {1.0 / 24.0,           -1.0 / 720.0,          1.0 / 40320.0,         -1.0 / 3628800.0,
                          1.0 / 479001600.0,    -1.0 / 87178291200.0,  1.0 / 20922789888000.0, -1.0 / 6402373705728000.0};

// c[0] + c[1] z + ... + c[7] z^7 by Estrin's scheme: pairs, then pairs of pairs, a short chain of dependent steps.
[[gnu::always_inline]] inline double estrin8(const double* c, double z, double z2, double z4) {
    const double p01 = c[0] + c[1] * z, p23 = c[2] + c[3] * z, p45 = c[4] + c[5] * z, p67 = c[6] + c[7] * z;
    return (p01 + p23 * z2) + (p45 + p67 * z2) * z4;
}

}  // namespace sincos_detail

// Sine and cosine of x within the allowance of the C library's, for |x| <= kBoundedSinCosLimit; false otherwise
// (NaN included), leaving `out` unwritten.
[[gnu::always_inline]] inline bool bounded_sincos(double x, SinCos* out) {
    using namespace sincos_detail;
    if (!kInlineSinCos) return false;
    if (!(std::fabs(x) <= kBoundedSinCosLimit)) return false;

    // Reduce by the nearest multiple j of pi/2: r in about [-pi/4, pi/4].
    const double shifted = x * kTwoOverPi + kRoundingShift;
    const double j = shifted - kRoundingShift;
    const auto quadrant = static_cast<uint32_t>(std::bit_cast<uint64_t>(shifted)) & 3u;
    const double r = (x - j * kP1) - j * kP2;

    const double z = r * r;
    const double z2 = z * z;
    const double z4 = z2 * z2;
    const double s = r + (r * z) * estrin8(kS, z, z2, z4);
    const double c = (1.0 - z * 0.5) + z2 * estrin8(kC, z, z2, z4);

    // sin(r + j pi/2) and cos(r + j pi/2) by the quadrant j mod 4.
    switch (quadrant) {
        case 0: *out = SinCos{s, c}; break;
        case 1: *out = SinCos{c, -s}; break;
        case 2: *out = SinCos{-s, -c}; break;
        default: *out = SinCos{-c, s}; break;
    }
    return true;
}

// ---- Angles within half a turn ----------------------------------------------------------------------------------
//
// The weave's angles all lie within +-3.1416 (its thread angles stay below 0.8 pi, its length angles are 6.28 or
// 6.2832 times an offset of at most 1/2), and so does marble's vein angle (at most 3.1415926 and a few roundings).
// There the series can be taken without reducing the angle, which takes the reduction's chain of dependent steps
// and the quadrant's choice off the path each call waits for; the series is longer instead, and its terms rise to
// cosh(pi) = 11.6 before they cancel, so its allowance is wider:
//
//   sin x = x S(x^2) and cos x = C(x^2), S and C the Taylor series to x^29 and x^28 (15 terms each; what they
//   leave out is below 2^-58 on |x| <= 3.1416). Evaluated by Estrin's scheme, each term c_k z^k carries at most
//   10 + 4k roundings of u = 2^-53 (its coefficient, the powers of z, four products and four sums), so the error of C
//   is below u (10 cosh x + 2 x sinh x) <= 189 u < 2^-45.4, and that of x S below |x| u (10 sinh(x) / x +
//   4 sum k x^2k / (2k + 1)! + 1) <= 54 u |x| < 2^-47.2 |x|. With the C library's one unit in the last place
//   (2^-52 |v| <= 2^-52, and <= 2^-52 |x| for the sine) the distance stays below 2^-45.3 for the cosine and
//   2^-47.1 |x| for the sine; the allowances take 2^-44 and 2^-45 |x|, more than twice as much.
//
// The sine's allowance is relative to the angle, so a zero angle gives an exact zero of the right sign (x S(0) is
// x) with allowance 0, as the C library does.

// Angles beyond this take the reducing form above.
constexpr double kShortSinCosLimit = 3.1416;

// How far the C library's sine or cosine of x may lie from short_sincos's.
[[gnu::always_inline]] inline double short_sin_allowance(double x) { return std::fabs(x) * 0x1p-45; }
constexpr double kShortCosAllowance = 0x1p-44;

namespace sincos_detail {

constexpr double factorial(int n) {
    double f = 1.0;
    for (int i = 2; i <= n; ++i) f *= i;
    return f;
}

// (-1)^k / (2k + 1)! and (-1)^k / (2k)!, k = 0 to 14. The factorials beyond 22! pick up a rounding at each factor
// past it (at most 7); their terms stay below 2^-37 of the sum of the terms' sizes on |x| <= 3.1416, and the
// allowance counts 4k >= 44 roundings for them.
struct LongSeries {
    double sin[15];
    double cos[15];
};
constexpr LongSeries make_long_series() {
    LongSeries k{};
    for (int i = 0; i < 15; ++i) {
        const double sign = i % 2 == 0 ? 1.0 : -1.0;
        k.sin[i] = sign / factorial(2 * i + 1);
        k.cos[i] = sign / factorial(2 * i);
    }
    return k;
}
constexpr LongSeries kLong = make_long_series();

}  // namespace sincos_detail

// c[0] + c[1] z + ... + c[14] z^14 by Estrin's scheme (z2, z4 and z8 are the powers of z): pairs, then pairs of
// pairs, four products and four sums from z to the result.
[[gnu::always_inline]] inline double estrin15(const double* c, double z, double z2, double z4, double z8) {
    const double p01 = c[0] + c[1] * z, p23 = c[2] + c[3] * z, p45 = c[4] + c[5] * z, p67 = c[6] + c[7] * z;
    const double p89 = c[8] + c[9] * z, p1011 = c[10] + c[11] * z, p1213 = c[12] + c[13] * z;
    const double q0 = p01 + p23 * z2, q1 = p45 + p67 * z2, q2 = p89 + p1011 * z2, q3 = p1213 + c[14] * z2;
    return (q0 + q1 * z4) + (q2 + q3 * z4) * z8;
}

// c[0] + c[1] z + ... + c[11] z^11 the same way, the last four terms joining at the top level through z8 alone.
[[gnu::always_inline]] inline double estrin12(const double* c, double z, double z2, double z4, double z8) {
    const double p01 = c[0] + c[1] * z, p23 = c[2] + c[3] * z, p45 = c[4] + c[5] * z, p67 = c[6] + c[7] * z;
    const double p89 = c[8] + c[9] * z, p1011 = c[10] + c[11] * z;
    const double q0 = p01 + p23 * z2, q1 = p45 + p67 * z2, q2 = p89 + p1011 * z2;
    return (q0 + q1 * z4) + q2 * z8;
}

// ---- Angles within 0.8 pi -----------------------------------------------------------------------------------------
//
// The weave's angles across a thread stay below 0.8 * 3.1415926 = 2.51327408 in size (the offset across a thread is
// less than its half-width). There three terms fewer do, which shortens the chain the call waits for: the series to
// x^23 and x^22 (12 terms each) leave out less than x^24 / 24! < 2^-47.1 of the cosine and x^25 / 25! < 2^-51.7 |x|
// of the sine on |x| <= 2.5133. The rounding bounds above, taken at 2.5133 (the twelve-term scheme has no more
// products and sums per term than the fifteen-term one), give u (10 cosh x + 2 x sinh x) < 93 u < 2^-46.4 and
// 33 u |x| < 2^-47.9 |x|. With the C library's unit in the last place the distances stay below 2^-45.7 and
// 2^-47.7 |x|: the same allowances hold, each more than three times over.

// Angles across a thread beyond this take the C library: above 0.8 * 3.1415926 and its roundings.
constexpr double kAcrossSinCosLimit = 2.5133;

// The two ranges of the series without reduction: its terms, how many of them and up to which angle.
enum class ShortRange { kHalfTurn, kAcross };

// Sine and cosine of x within short_sin_allowance(x) and kShortCosAllowance of the C library's, for |x| up to the
// range's limit (kShortSinCosLimit, or kAcrossSinCosLimit with three terms fewer); false otherwise (NaN included),
// leaving `out` unwritten.
template <ShortRange kRange = ShortRange::kHalfTurn>
[[gnu::always_inline]] inline bool short_sincos(double x, SinCos* out) {
    using sincos_detail::kLong;
    constexpr bool kAcross = kRange == ShortRange::kAcross;
    if (!kInlineSinCos) return false;
    if (!(std::fabs(x) <= (kAcross ? kAcrossSinCosLimit : kShortSinCosLimit))) return false;
    const double z = x * x;
    const double z2 = z * z;
    const double z4 = z2 * z2;
    const double z8 = z4 * z4;
    if constexpr (kAcross) {
        *out = SinCos{x * estrin12(kLong.sin, z, z2, z4, z8), estrin12(kLong.cos, z, z2, z4, z8)};
    } else {
        *out = SinCos{x * estrin15(kLong.sin, z, z2, z4, z8), estrin15(kLong.cos, z, z2, z4, z8)};
    }
    return true;
}

// A band's raised-cosine profile at angle a: the value (cos a + 1) / 2 and the slope -sin a, as floats.
struct RaisedCosine {
    float value;
    float slope;
};

// The profile from the C library's sine and cosine: the plain reading. Out of line, as the inline reading below
// settles nearly every call. The compiler takes sin and cos of the one angle from a single sincos call; the C
// library's sincos gives the bits of its sin and cos (the unoptimised digest build, which calls them apart,
// checks that).
[[gnu::noinline]] inline RaisedCosine library_raised_cosine(double a) {
    return {static_cast<float>((std::cos(a) + 1.0) * 0.5), static_cast<float>(-std::sin(a))};
}

// The profile with the plain reading's bits, from the inline sine and cosine where the C library's values round to
// the same floats (both expressions rise or fall with the sine or cosine they read), else from the C library. An
// angle that a pattern keeps within half a turn (kWithinHalfTurn: |a| <= kShortSinCosLimit; beyond, the C library)
// takes the series without reduction, whose chain is shorter and has no quadrant to choose.
template <bool kWithinHalfTurn = false>
[[gnu::always_inline]] inline RaisedCosine raised_cosine(double a) {
    SinCos sc;
    if (kWithinHalfTurn ? short_sincos(a, &sc) : bounded_sincos(a, &sc)) {
        const double es = kWithinHalfTurn ? short_sin_allowance(a) : sincos_allowance(sc.sin);
        const double ec = kWithinHalfTurn ? kShortCosAllowance : sincos_allowance(sc.cos);
        if (rounds_alike(((sc.cos - ec) + 1.0) * 0.5, ((sc.cos + ec) + 1.0) * 0.5) &&
            rounds_alike(-(sc.sin - es), -(sc.sin + es))) {
            return {static_cast<float>((sc.cos + 1.0) * 0.5), static_cast<float>(-sc.sin)};
        }
    }
    return library_raised_cosine(a);
}

}  // namespace frame
