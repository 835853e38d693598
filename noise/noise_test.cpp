// The vector noise: the hash, the octave sum, the wrap-around, and bit-for-bit agreement with the plain reference.
#include <gtest/gtest.h>

#include <bit>
#include <climits>
#include <cstdlib>
#include <iomanip>
#include <iostream>
#include <ostream>
#include <cmath>
#include <limits>
#include <random>

#include "noise/noise.h"
#include "noise/noise_amplitudes.h"
#include "noise/noise_kernels.h"
#include "noise/replay_sum.h"
#include "noise/noise_tables.h"
#include "noise/reference/reference_noise.h"

namespace {

uint32_t bits(float f) { return std::bit_cast<uint32_t>(f); }

::testing::AssertionResult same_bits(const Float3& a, const Float3& b) {
    if (bits(a.x) == bits(b.x) && bits(a.y) == bits(b.y) && bits(a.z) == bits(b.z))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ") vs (" << b.x << ", "
                                         << b.y << ", " << b.z << ")";
}

Float3 lattice(float size, float x, float y, float z, int seed) { return noise_lattice(size, seed, x, y, z); }
Float3 octaves(float size, int hard, float x, float y, float z, int depth, int seed) {
    return noise_octaves({.size = size, .hard = hard, .depth = depth, .seed = seed}, x, y, z);
}
Float3 tiled(float size, int hard, float x, float y, float z, int depth, int wx, int wy, int seed) {
    return noise_tiled({.size = size, .hard = hard, .depth = depth, .wrap_x = wx, .wrap_y = wy, .seed = seed}, x, y, z);
}

TEST(NoiseLattice, WorkedHashPicksTheTabledGradientRows) {
    // size 1, seed 5, (0.3, -0.2, 0.7): scaled (1.3, 0.8, 1.7), cell (1, 0, 1).
    const int rows[8] = {26, 224, 1, 72, 120, 134, 101, 25};
    const float f[3] = {static_cast<float>(1.3f - 1.0), 0.8f, static_cast<float>(1.7f - 1.0)};
    Float3 expected{0.0f, 0.0f, 0.0f};
    int corner = 0;
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j)
            for (int k = 0; k < 2; ++k) {
                const double d[3] = {f[0] - static_cast<double>(i), f[1] - static_cast<double>(j),
                                     f[2] - static_cast<double>(k)};
                double w = 1.0;
                for (double t : d) w *= t >= 0 ? 1.0 - 3.0 * t * t + 2.0 * t * t * t : 1.0 - 3.0 * t * t - 2.0 * t * t * t;
                const Float3& g = noise_grad[rows[corner++]];
                expected.x = static_cast<float>(expected.x + w * g.x * d[0]);
                expected.y = static_cast<float>(expected.y + w * g.y * d[1]);
                expected.z = static_cast<float>(expected.z + w * g.z * d[2]);
            }
    // The scaled coordinates are rounded to float before the fractions are taken.
    const float sx = static_cast<float>(0.3f + 1.0), sz = static_cast<float>(0.7f + 1.0);
    ASSERT_EQ(static_cast<float>(sx - 1.0), f[0]);
    ASSERT_EQ(static_cast<float>(sz - 1.0), f[2]);
    EXPECT_TRUE(same_bits(lattice(1.0f, 0.3f, -0.2f, 0.7f, 5), expected));
}

TEST(NoiseLattice, CellRepeatAndSeedShift) {
    // Floor, not truncation: scaled -0.25 lies in cell -1 (perm entry 255) with fraction 0.75, the same as 255.75.
    EXPECT_TRUE(same_bits(lattice(1.0f, -1.25f, 0.4f, 0.1f, 0), lattice(1.0f, 254.75f, 0.4f, 0.1f, 0)));
    // Each axis repeats after 256 cells, far beyond the int range too: 2^40 is a multiple of 256.
    EXPECT_TRUE(same_bits(lattice(0.5f, 0x1p40f, 0.3f, 0.7f, 3), lattice(0.5f, -1.0f, 0.3f, 0.7f, 3)));
    EXPECT_TRUE(same_bits(lattice(0.5f, 0.3f, -0x1p50f, 0.7f, 3), lattice(0.5f, 0.3f, -1.0f, 0.7f, 3)));
    // Seeds differ by multiples of 256 give the same noise; seed s is the point moved s cells along z.
    EXPECT_TRUE(same_bits(lattice(1.0f, 0.3f, -0.2f, 0.7f, 5), lattice(1.0f, 0.3f, -0.2f, 0.7f, 261)));
    EXPECT_TRUE(same_bits(lattice(1.0f, 0.3f, -0.2f, 0.7f, -251), lattice(1.0f, 0.3f, -0.2f, 0.7f, 5)));
    EXPECT_TRUE(same_bits(lattice(1.0f, 0.3f, -0.2f, 0.75f, 3), lattice(1.0f, 0.3f, -0.2f, 3.75f, 0)));
    EXPECT_TRUE(same_bits(lattice(0.5f, 0.3f, -0.2f, 0.75f, 3), lattice(0.5f, 0.3f, -0.2f, 2.25f, 0)));
    // Seeds and cells at the int limits: only the low eight bits count (and nothing overflows).
    EXPECT_TRUE(same_bits(lattice(1.0f, 0.3f, -0.2f, 0.7f, INT_MAX), lattice(1.0f, 0.3f, -0.2f, 0.7f, 255)));
    EXPECT_TRUE(same_bits(lattice(1.0f, 0.3f, -0.2f, 0.7f, INT_MIN), lattice(1.0f, 0.3f, -0.2f, 0.7f, 0)));
}

TEST(NoiseLattice, ZeroAtLatticePointsAndForSizeZero) {
    // Whole scaled coordinates put every offset at 0 or -1 along that axis.
    EXPECT_TRUE(same_bits(lattice(1.0f, -1.0f, -1.0f, -1.0f, 0), {0.0f, 0.0f, 0.0f}));
    const Float3 on_x = lattice(0.5f, 0.5f, 0.3f, 0.9f, 0);  // (0.5 + 1) / 0.5 = 3
    EXPECT_EQ(on_x.x, 0.0f);
    EXPECT_NE(on_x.y, 0.0f);
    for (float x : {0.0f, 1e30f, -7.5f})
        for (int depth : {0, 2, 6})
            for (int wraps : {0, 1, 2, 3})
                EXPECT_TRUE(same_bits(tiled(0.0f, 1, x, 0.25f, -3.0f, depth, wraps & 1, wraps >> 1, 77),
                                      {0.0f, 0.0f, 0.0f}));
}

TEST(NoiseLattice, NonFiniteAndHugeInputsStayDefined) {
    // No undefined behaviour (the sanitizer build checks). NaN stays NaN; a scaled coordinate that is infinite
    // (an infinite coordinate, or one scaled past the float range) takes the limit of the large values: fraction 0
    // in cell 0, as every scaled coordinate from 2^23 on has.
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_TRUE(std::isnan(lattice(1.0f, nan, 0.0f, 0.0f, 0).x));
    EXPECT_TRUE(std::isnan(lattice(nan, 0.5f, 0.5f, 0.5f, 0).x));
    EXPECT_TRUE(same_bits(lattice(1.0f, inf, 0.3f, 0.7f, 4), lattice(1.0f, -1.0f, 0.3f, 0.7f, 4)));
    EXPECT_TRUE(same_bits(lattice(1.0f, 0.3f, -inf, 0.7f, 4), lattice(1.0f, 0.3f, -1.0f, 0.7f, 4)));
    EXPECT_TRUE(same_bits(lattice(1e-39f, 0.3f, 0.7f, -0.2f, 0), {0.0f, 0.0f, 0.0f})) << "scaled past the float range";
    EXPECT_TRUE(same_bits(lattice(1e-30f, 0.5f, 0.5f, 0.5f, 0), {0.0f, 0.0f, 0.0f})) << "scaled past 2^62";

    // A tiny "Noise Size", deep octaves and coordinates near the float limit give finite noise. A wrapped
    // infinite coordinate has no place in the period: NaN.
    for (float v : {inf, -inf, 3e38f, -3e38f})
        for (int wraps : {0, 1, 2, 3}) {
            const Float3 t = tiled(1.0f, 1, v, 0.25f, v, 6, wraps & 1, wraps >> 1, 0);
            const bool finite = std::isfinite(t.x) && std::isfinite(t.y) && std::isfinite(t.z);
            EXPECT_EQ(finite, std::isfinite(v) || !(wraps & 1)) << v << " wraps " << wraps;
        }
    const Float3 deep = octaves(1.0f, 0, 0.3f, 0.7f, -0.2f, 300, 0);
    EXPECT_TRUE(std::isfinite(deep.x) && std::isfinite(deep.y) && std::isfinite(deep.z));
    const Float3 tiny = octaves(1e-39f, 1, 0.3f, 0.7f, -0.2f, 2, 0);
    EXPECT_TRUE(same_bits(tiny, {0.0f, 0.0f, 0.0f}));
    EXPECT_TRUE(std::isnan(tiled(1.0f, 0, nan, 0.5f, 0.5f, 2, 1, 1, 0).x));
}

TEST(NoiseOctaves, AmplitudeSumsAsTabled) {
    // Amplitude and divisor per depth as they arise in floats, to the seven digits they are tabled with.
    const double tabled_amplitude[7] = {1, 0.61, 0.3721, 0.226981, 0.1384584, 0.08445963, 0.05152038};
    const double tabled_divisor[7] = {1, 1.61, 1.9821, 2.209081, 2.347539, 2.431999, 2.483519};
    const float x = 0.37f, y = -0.83f, z = 1.21f;
    float amplitude = 1.0f, divisor = 0.0f;
    Float3 sum{0.0f, 0.0f, 0.0f};
    for (int depth = 0; depth <= 6; ++depth) {
        // Half a unit in the seventh significant digit.
        const double half_digit = 0.5 * std::pow(10.0, std::floor(std::log10(tabled_amplitude[depth])) - 6);
        EXPECT_NEAR(amplitude, tabled_amplitude[depth], half_digit) << depth;
        const Float3 v = lattice(static_cast<float>(static_cast<double>(1.7f) * amplitude), x, y, z, 9);
        sum.x = static_cast<float>(sum.x + static_cast<double>(amplitude) * v.x);
        sum.y = static_cast<float>(sum.y + static_cast<double>(amplitude) * v.y);
        sum.z = static_cast<float>(sum.z + static_cast<double>(amplitude) * v.z);
        divisor = static_cast<float>(static_cast<double>(divisor) + amplitude);
        amplitude = static_cast<float>(amplitude * 0.61);
        EXPECT_NEAR(divisor, tabled_divisor[depth], 5e-7) << depth;
        const Float3 expected{static_cast<float>(sum.x / static_cast<double>(divisor)),
                              static_cast<float>(sum.y / static_cast<double>(divisor)),
                              static_cast<float>(sum.z / static_cast<double>(divisor))};
        EXPECT_TRUE(same_bits(octaves(1.7f, 0, x, y, z, depth, 9), expected)) << "depth " << depth;
    }
}

// The kernel multiplies by the reciprocal of the amplitude sum where that gives the quotient's bits for every float
// (noise/noise_amplitudes.h; noise/tools/reciprocal_check.cpp checks all 2^32). Here: every 61st bit pattern (all
// exponents, both signs, NaN and infinities among them) and the extremes, for each of those depths.
TEST(NoiseOctaves, ReciprocalOfTheAmplitudeSumGivesTheQuotientsBits) {
    for (int depth = 0; depth < kNoiseReciprocalDepths; ++depth) {
        const double sum = noise_amplitudes.sum[depth];
        ASSERT_EQ(noise_reciprocals.of_sum[depth], 1.0 / sum);
        auto check = [&](uint32_t pattern) {
            const float v = std::bit_cast<float>(pattern);
            const double wide = v;
            return bits(static_cast<float>(wide * noise_reciprocals.of_sum[depth])) ==
                   bits(static_cast<float>(wide / sum));
        };
        for (uint32_t pattern : {0u, 1u, 0x007FFFFFu, 0x00800000u, 0x7F7FFFFFu, 0x7F800000u, 0x7FC00000u, 0x80000001u,
                                 0xFF7FFFFFu, 0xFFFFFFFFu})
            ASSERT_TRUE(check(pattern)) << "depth " << depth << ", bits " << std::hex << pattern;
        for (uint64_t i = 0; i < (uint64_t{1} << 32); i += 61)
            ASSERT_TRUE(check(static_cast<uint32_t>(i))) << "depth " << depth << ", bits " << std::hex << i;
    }
}

// The same for the first step at "Noise Size" 1: the shifted coordinate v + 1 times the reciprocal of each of the
// first octaves' cell sizes, within the bound where that gives the quotient's bits (noise/noise_amplitudes.h).
TEST(NoiseOctaves, ReciprocalOfTheUnitCellSizesGivesTheQuotientsBits) {
    for (int octave = 0; octave < kNoiseReciprocalDepths; ++octave) {
        const double cell = static_cast<float>(1.0 * noise_amplitudes.amplitude[octave]);
        ASSERT_EQ(noise_unit_cell_reciprocals.of_cell[octave], 1.0 / cell);
        for (uint64_t i = 0; i < (uint64_t{1} << 32); i += 61) {
            const double shifted = static_cast<double>(std::bit_cast<float>(static_cast<uint32_t>(i))) + 1.0;
            if (!(std::fabs(shifted) < kNoiseUnitCellBound)) continue;
            ASSERT_EQ(bits(static_cast<float>(shifted * noise_unit_cell_reciprocals.of_cell[octave])),
                      bits(static_cast<float>(shifted / cell)))
                << "octave " << octave << ", bits " << std::hex << i;
        }
    }
}

TEST(NoiseOctaves, HardShapingFoldsBySignOfTheSum) {
    const float x = 0.11f, y = 0.52f, z = -0.33f;
    const Float3 v = lattice(1.0f, x, y, z, 0);
    const double s = static_cast<double>(v.x) + v.y + v.z;
    const double factor = s >= 0 ? s + 2.0 : s - 2.0;
    // Depth 0 divides by 1: the shaped octave itself, each component stored as a float.
    EXPECT_TRUE(same_bits(octaves(1.0f, 1, x, y, z, 0, 0),
                          {static_cast<float>(v.x * factor), static_cast<float>(v.y * factor),
                           static_cast<float>(v.z * factor)}));
    EXPECT_TRUE(same_bits(octaves(1.0f, 0, x, y, z, 0, 0), v));
    // Any non-zero switch is on.
    EXPECT_TRUE(same_bits(octaves(1.0f, -3, x, y, z, 2, 0), octaves(1.0f, 1, x, y, z, 2, 0)));
}

TEST(NoiseOctaves, DepthOutsideItsRange) {
    // A negative depth sums nothing: the zero vector, not 0 / 0.
    EXPECT_TRUE(same_bits(octaves(1.0f, 0, 0.3f, 0.3f, 0.3f, -1, 0), {0.0f, 0.0f, 0.0f}));
    EXPECT_TRUE(same_bits(octaves(1.0f, 1, 0.3f, 0.3f, 0.3f, INT_MIN, 0), {0.0f, 0.0f, 0.0f}));
    // The amplitude underflows to 0 after a few hundred octaves; every depth beyond gives the same bits, quickly.
    const Float3 deep = octaves(1.0f, 1, 0.3f, 0.7f, -0.2f, 400, 0);
    EXPECT_TRUE(same_bits(octaves(1.0f, 1, 0.3f, 0.7f, -0.2f, INT_MAX, 0), deep));
    const Float3 literal = reference::noise_octaves({.size = 1.0f, .hard = 1, .depth = 400}, 0.3f, 0.7f, -0.2f);
    EXPECT_TRUE(same_bits(deep, literal));
    // With cells that stay large at the smallest amplitude, the replayed sums keep creeping for a while; the
    // call still ends, with finite components.
    const Float3 creeping = octaves(3e38f, 0, -0.99999994f, 0.25f, 0.5f, INT_MAX, 0);
    EXPECT_TRUE(std::isfinite(creeping.x) && std::isfinite(creeping.y) && std::isfinite(creeping.z));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_TRUE(std::isnan(octaves(1.0f, 1, nan, 0.5f, 0.5f, INT_MAX, 0).x));
}

// The replayed running sum against the plain loop it stands for: subnormal creeping, ties, zero signs, changes of
// binade, and counts that end both before and after the sum settles.
TEST(NoiseOctaves, ReplayedSumEqualsThePlainLoop) {
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> exponent(-149, 10), steps(1, 1 << 16);
    std::uniform_real_distribution<double> mantissa(-2.0, 2.0);
    auto plain = [](float o, double d, int64_t count) {
        for (; count > 0; --count) {
            const float next = static_cast<float>(o + d);
            if (noise_replay::same_bits(next, o)) break;
            o = next;
        }
        return o;
    };
    for (int n = 0; n < 4000; ++n) {
        const float o = n % 5 == 0 ? (n % 2 ? -0.0f : 0.0f) : static_cast<float>(std::ldexp(mantissa(rng), exponent(rng)));
        const double d = std::ldexp(mantissa(rng), n % 3 == 0 ? -149 : exponent(rng) - 8);
        const int64_t count = steps(rng);
        ASSERT_TRUE(noise_replay::same_bits(noise_replay::replay_sum(o, d, count), plain(o, d, count)))
            << std::hexfloat << "o " << o << " d " << d << " count " << count;
    }
    // A sum creeping from 0 by the smallest subnormal settles after 2^24 steps; a huge count costs nothing more.
    EXPECT_TRUE(noise_replay::same_bits(noise_replay::replay_sum(0.0f, 0x1p-149, int64_t{1} << 40),
                                        plain(0.0f, 0x1p-149, int64_t{1} << 26)));
}

TEST(NoiseOctaves, DeepOctavesThatCreepEndInBoundedTimeWithTheLiteralBits) {
    // Huge cells keep the octave vector tiny but non-zero while the amplitude sits at the smallest subnormal, so
    // the sums near 0 creep on for millions of octaves. The literal loop, a few hundred thousand octaves deep,
    // gives the same bits.
    const float size = 0x1.153604p+124f, x = -0x1.1c867ap+0f, y = -0x1.fed3c8p-1f, z = -0x1.17da12p+0f;
    const int depth = 300000;
    const Float3 literal = reference::noise_octaves({.size = size, .hard = 1, .depth = depth}, x, y, z);
    EXPECT_TRUE(same_bits(octaves(size, 1, x, y, z, depth, 0), literal));
    EXPECT_FALSE(same_bits(octaves(size, 1, x, y, z, 300, 0), literal))
        << "the sums still move long after the amplitude stopped";
    const Float3 deepest = tiled(size, 1, x, y, z, INT_MAX, 1, 1, 0);
    EXPECT_TRUE(std::isfinite(deepest.x) && std::isfinite(deepest.y) && std::isfinite(deepest.z));
}

TEST(NoiseTiled, WrapMapsPeriodsAndMeetsAtTheSeam) {
    const float y = 0.3f, z = -0.6f;
    // x = -1, 1 and 3 map to -1; 0.5, 2.5 and -1.5 to 0.5.
    for (float x : {1.0f, 3.0f, -3.0f})
        EXPECT_TRUE(same_bits(tiled(1.0f, 0, x, y, z, 2, 1, 0, 4), tiled(1.0f, 0, -1.0f, y, z, 2, 1, 0, 4))) << x;
    for (float x : {2.5f, -1.5f, 4.5f})
        EXPECT_TRUE(same_bits(tiled(1.0f, 0, x, y, z, 2, 1, 0, 4), tiled(1.0f, 0, 0.5f, y, z, 2, 1, 0, 4))) << x;
    // At x' = -1 the wrap gives the plain octave sum; approaching 1 it approaches the same value.
    const Float3 seam = octaves(1.0f, 0, -1.0f, y, z, 2, 4);
    EXPECT_TRUE(same_bits(tiled(1.0f, 0, -1.0f, y, z, 2, 1, 0, 4), seam));
    const Float3 near = tiled(1.0f, 0, std::nextafter(1.0f, 0.0f), y, z, 2, 1, 0, 4);
    EXPECT_NEAR(near.x, seam.x, 1e-5);
    EXPECT_NEAR(near.y, seam.y, 1e-5);
    EXPECT_NEAR(near.z, seam.z, 1e-5);
    // Both wraps at (-1, -1): the plain octave sum there.
    EXPECT_TRUE(same_bits(tiled(0.8f, 1, -1.0f, -1.0f, z, 3, 1, 1, 0), octaves(0.8f, 1, -1.0f, -1.0f, z, 3, 0)));
    // Wraps off: the coordinates pass unchanged; z is never wrapped.
    EXPECT_TRUE(same_bits(tiled(1.0f, 0, 2.5f, 3.5f, 4.5f, 2, 0, 0, 1), octaves(1.0f, 0, 2.5f, 3.5f, 4.5f, 2, 1)));
    EXPECT_FALSE(same_bits(tiled(1.0f, 0, 0.5f, 0.5f, 4.5f, 2, 1, 1, 1), tiled(1.0f, 0, 0.5f, 0.5f, 2.5f, 2, 1, 1, 1)));
}

// ---- The production noise against the literal reference -----------------------------------------------------

// Bits, with every NaN counted as one value: the arithmetic is pinned, NaN payloads (which operand a NaN comes from)
// are not.
uint32_t canonical_bits(float f) { return std::isnan(f) ? 0x7FC00000u : bits(f); }

::testing::AssertionResult same_canonical_bits(const Float3& a, const Float3& b) {
    if (canonical_bits(a.x) == canonical_bits(b.x) && canonical_bits(a.y) == canonical_bits(b.y) &&
        canonical_bits(a.z) == canonical_bits(b.z))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ") vs (" << b.x << ", "
                                         << b.y << ", " << b.z << ")";
}

// Every argument of one noise_tiled call.
struct NoiseInput {
    NoiseSettings s;
    float x, y, z;
};

std::ostream& operator<<(std::ostream& os, const NoiseInput& in) {
    return os << std::setprecision(9) << "size " << in.s.size << " hard " << in.s.hard << " (" << in.x << ", "
              << in.y << ", " << in.z << ") depth " << in.s.depth << " wraps " << in.s.wrap_x << in.s.wrap_y
              << " seed " << in.s.seed;
}

// Random inputs over every parameter: mostly the sizes and coordinates a host passes, and in fixed shares negative,
// zero, tiny and huge sizes, coordinates from far out (cells beyond the int range), whole lattice points and wrap
// seams, every depth from 0 to 8, both hard and wrap switches (non-zero values other than 1 too) and seeds from
// the whole int range.
class NoiseInputs {
  public:
    explicit NoiseInputs(uint32_t seed) : rng_(seed) {}

    NoiseInput next() {
        NoiseInput in{};
        in.s.size = size();
        in.x = coordinate(in.s.size);
        in.y = coordinate(in.s.size);
        in.z = coordinate(in.s.size);
        in.s.depth = pick(0, 8);
        in.s.hard = switch_value();
        in.s.wrap_x = switch_value();
        in.s.wrap_y = switch_value();
        const int s = pick(0, 19);
        in.s.seed = s == 0 ? INT_MIN : s == 1 ? INT_MAX : s < 6 ? pick(-1000000000, 1000000000) : pick(-600, 600);
        return in;
    }

  private:
    int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
    float uniform(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng_); }

    float size() {
        const int regime = pick(0, 99);
        if (regime < 2) return 0.0f;
        if (regime < 10) return -uniform(0.05f, 5.0f);
        if (regime < 16) return uniform(1e-4f, 1e-2f);  // scaled coordinates in the thousands and beyond
        if (regime < 20) return uniform(1e2f, 1e6f);
        return uniform(0.05f, 5.0f);
    }

    float coordinate(float size) {
        const int regime = pick(0, 99);
        if (regime < 5) return uniform(-1e9f, 1e9f);  // cells far beyond the int range at small sizes
        if (regime < 12) return uniform(-5e4f, 5e4f);
        if (regime < 18) return static_cast<float>(pick(-300, 300) * static_cast<double>(size) - 1.0);  // lattice
        if (regime < 24) return static_cast<float>(2 * pick(-20, 20) + 1) + uniform(-1e-5f, 1e-5f);   // wrap seams
        return uniform(-40.0f, 40.0f);
    }

    int switch_value() {
        const int v = pick(0, 9);
        return v < 5 ? 0 : v < 9 ? 1 : -7;
    }

    std::mt19937 rng_;
};

// A million inputs in an optimised build; fewer where the build is slow (sanitizers, no optimisation).
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int kReferenceInputs = 100000;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
constexpr int kReferenceInputs = 100000;
#elif defined(NDEBUG)
constexpr int kReferenceInputs = 1000000;
#else
constexpr int kReferenceInputs = 250000;
#endif
#elif defined(NDEBUG)
constexpr int kReferenceInputs = 1000000;
#else
constexpr int kReferenceInputs = 250000;
#endif

// The production noise against the literal reference, bit for bit, over every parameter: noise_tiled on every
// input, and noise_octaves and noise_lattice (the same cell size as the first octave) on every fourth.
TEST(NoiseReference, ProductionMatchesTheLiteralReadingBitForBit) {
    NoiseInputs inputs(20261214);
    int hazard_inputs = 0;
    for (int n = 0; n < kReferenceInputs; ++n) {
        const NoiseInput in = inputs.next();
        const Float3 expected = reference::noise_tiled(in.s, in.x, in.y, in.z);
        ASSERT_TRUE(same_canonical_bits(noise_tiled(in.s, in.x, in.y, in.z), expected)) << in;
        if (n % 4 == 0) {
            ASSERT_TRUE(same_canonical_bits(noise_octaves(in.s, in.x, in.y, in.z),
                                            reference::noise_octaves(in.s, in.x, in.y, in.z)))
                << "noise_octaves, " << in;
            ASSERT_TRUE(same_canonical_bits(noise_lattice(in.s.size, in.s.seed, in.x, in.y, in.z),
                                            reference::noise_lattice(in.s.size, in.s.seed, in.x, in.y, in.z)))
                << "noise_lattice, " << in;
        }
        if (in.s.hard && !in.s.wrap_x && !in.s.wrap_y) {
            const Float3 unrounded = reference::noise_octaves_unrounded_shaping(in.s, in.x, in.y, in.z);
            if (!same_canonical_bits(unrounded, reference::noise_octaves(in.s, in.x, in.y, in.z))) ++hazard_inputs;
        }
    }
    // The inputs include many on which storing the shaped octave as a float matters, so a build that keeps the
    // unrounded product (as gcc's SLP vectoriser did) fails above.
    EXPECT_GT(hazard_inputs, kReferenceInputs / 200);
}

// Depths far beyond any a host passes, where the amplitude reaches its fixed point and the replay takes over,
// across sizes and points: the same bits as the literal loop.
TEST(NoiseReference, DeepOctaveSumsMatchTheLiteralLoop) {
    NoiseInputs inputs(7);
    for (int depth : {7, 8, 9, 15, 16, 17, 100, 240, 300}) {
        for (int n = 0; n < 20; ++n) {
            NoiseInput in = inputs.next();
            in.s.depth = depth;
            ASSERT_TRUE(same_canonical_bits(noise_tiled(in.s, in.x, in.y, in.z),
                                            reference::noise_tiled(in.s, in.x, in.y, in.z)))
                << in;
        }
    }
}

// ---- The kernel's forms ------------------------------------------------------------------------------------------

// The suite runs once per form (the SSE2.* and AVX2.* runs set PROCTEX_NOISE_PATH; Portable.* is built without the
// vector forms): the form asked for must be the one in use, or the run says why it is not.
// "Noise Size" 1, every plug-in's default, takes its own path (the first octaves scale by multiplication): the
// production noise against the literal reading there, with coordinates on both sides of that path's bound.
TEST(NoiseReference, UnitSizeMatchesTheLiteralReading) {
    NoiseInputs inputs(2024);
    std::mt19937 rng(11);
    for (int n = 0; n < kReferenceInputs / 10; ++n) {
        NoiseInput in = inputs.next();
        in.s.size = 1.0f;
        if (n % 8 == 0) in.x = std::uniform_real_distribution<float>(-0x1p25f, 0x1p25f)(rng);  // near the bound
        ASSERT_TRUE(same_canonical_bits(noise_tiled(in.s, in.x, in.y, in.z),
                                        reference::noise_tiled(in.s, in.x, in.y, in.z)))
            << in;
        Float3 points[4] = {{in.x, in.y, in.z}, {in.y, in.z, in.x}, {in.z, in.x, in.y}, {-in.x, in.y, -in.z}};
        Float3 got[4];
        noise_tiled_points(in.s, points, 4, got);
        for (int p = 0; p < 4; ++p)
            ASSERT_TRUE(same_canonical_bits(got[p], reference::noise_tiled(in.s, points[p].x, points[p].y,
                                                                            points[p].z)))
                << "point " << p << " of 4, " << in;
    }
}

// Several points in one call (the oversampling driver's samples) against the reference at each point: every count
// from 1 to 4 (3 is sent as 4 with the last point repeated), the wraps included.
TEST(NoiseReference, PointsTogetherMatchTheReferenceAtEachPoint) {
    NoiseInputs inputs(1515);
    for (int n = 0; n < kReferenceInputs / 20; ++n) {
        NoiseInput in[kNoisePointsAtOnce];
        for (NoiseInput& i : in) i = inputs.next();
        const NoiseSettings& s = in[0].s;
        Float3 points[kNoisePointsAtOnce];
        for (int p = 0; p < kNoisePointsAtOnce; ++p) points[p] = Float3{in[p].x, in[p].y, in[p].z};
        for (int count = 1; count <= kNoisePointsAtOnce; ++count) {
            Float3 got[kNoisePointsAtOnce];
            noise_tiled_points(s, points, count, got);
            for (int p = 0; p < count; ++p)
                ASSERT_TRUE(same_canonical_bits(got[p], reference::noise_tiled(s, in[p].x, in[p].y, in[p].z)))
                    << "point " << p << " of " << count << ", " << in[p] << " under the settings of " << in[0];
        }
    }
}

// A run that asks for a form (PROCTEX_NOISE_PATH) but gets the one the plain run uses (the fastest form here, or
// the form this build or processor falls back to when it has no such form) would repeat the plain run test for
// test: the whole run is skipped, so that each form the processor runs goes through the suite once.
class RepeatOfThePlainRun : public ::testing::Environment {
  public:
    void SetUp() override {
        const char* asked = std::getenv("PROCTEX_NOISE_PATH");
        if (asked == nullptr || &noise_active_kernel() != &noise_fastest_kernel()) return;
        // GoogleTest reports the tests of a run skipped here as passed: the line in its own form tells CTest.
        std::cout << "[  SKIPPED ] the whole run: PROCTEX_NOISE_PATH=" << asked << " gives "
                  << noise_active_kernel().name << ", the form of the run without it" << std::endl;
        GTEST_SKIP();
    }
};
[[maybe_unused]] ::testing::Environment* const repeat_of_the_plain_run =
    ::testing::AddGlobalTestEnvironment(new RepeatOfThePlainRun);

TEST(NoiseKernel, TheFormAskedForIsTheOneInUse) {
    const char* asked = std::getenv("PROCTEX_NOISE_PATH");
    if (asked == nullptr) {
        // Unasked, the fastest form that is built and that this processor runs.
        const NoiseKernel* best = noise_kernel_named("avx2");
        if (best == nullptr) best = noise_kernel_named("sse2");
        if (best == nullptr) best = noise_kernel_named("portable");
        EXPECT_EQ(&noise_active_kernel(), best);
        return;
    }
    if (noise_kernel_named(asked) == nullptr)
        GTEST_SKIP() << "form " << asked << " is not built here or this processor does not run it";
    EXPECT_STREQ(noise_active_kernel().name, asked);
}

// Every form this processor runs, called directly and compared with the reference in one run: one point through
// the function of its depth and through the general octave sum, the sets of two and four points that the wrap
// evaluations pass in one call, and the single lattice.
TEST(NoiseKernel, EveryFormMatchesTheReference) {
    int forms = 0;
    for (const char* name : {"portable", "sse2", "avx2"}) {
        const NoiseKernel* kernel = noise_kernel_named(name);
        if (kernel == nullptr) continue;
        ++forms;
        NoiseInputs inputs(4242);
        for (int n = 0; n < kReferenceInputs / 20; ++n) {
            // Four points under the settings of the first.
            NoiseInput in[4];
            for (NoiseInput& i : in) i = inputs.next();
            const NoiseSettings& s = in[0].s;
            Float3 points[4], expected[4];
            for (int p = 0; p < 4; ++p) {
                points[p] = Float3{in[p].x, in[p].y, in[p].z};
                expected[p] = reference::noise_octaves(s, in[p].x, in[p].y, in[p].z);
            }
            for (int count : {1, 2, 4}) {
                Float3 got[4];
                kernel->octaves(s.size, s.hard, points, count, s.depth, s.seed, got);
                for (int p = 0; p < count; ++p)
                    ASSERT_TRUE(same_canonical_bits(got[p], expected[p]))
                        << name << ", point " << p << " of " << count << ", " << in[p];
            }
            if (s.depth < kNoiseSingleDepths) {
                const Float3 got = noise_float3(
                    kernel->single_point[s.hard != 0 ? 1 : 0][s.depth](s.size, in[0].x, in[0].y, in[0].z, s.seed));
                ASSERT_TRUE(same_canonical_bits(got, expected[0])) << name << ", one point, " << in[0];
            }
            Float3 got;
            kernel->lattice(s.size, in[0].x, in[0].y, in[0].z, &got, s.seed);
            ASSERT_TRUE(same_canonical_bits(got, reference::noise_lattice(s.size, s.seed, in[0].x, in[0].y, in[0].z)))
                << name << ", lattice, " << in[0];
        }
    }
    EXPECT_GE(forms, 1);
}

}  // namespace
