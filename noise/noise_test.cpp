// The vector noise: the hash, the octave sum, the wrap-around, and bit-for-bit agreement with the plain reference.
#include <gtest/gtest.h>

#include <bit>
#include <climits>
#include <cmath>
#include <limits>
#include <random>

#include "noise/noise.h"
#include "tests/reference_noise.h"

namespace {

uint32_t bits(float f) { return std::bit_cast<uint32_t>(f); }

::testing::AssertionResult same_bits(const Float3& a, const Float3& b) {
    if (bits(a.x) == bits(b.x) && bits(a.y) == bits(b.y) && bits(a.z) == bits(b.z))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ") vs (" << b.x << ", "
                                         << b.y << ", " << b.z << ")";
}

Float3 lattice(float size, float x, float y, float z, int seed) {
    Float3 out;
    noise_lattice(size, x, y, z, &out, seed);
    return out;
}
Float3 octaves(float size, int hard, float x, float y, float z, int depth, int seed) {
    Float3 out;
    noise_octaves(size, hard, x, y, z, &out, depth, seed);
    return out;
}
Float3 tiled(float size, int hard, float x, float y, float z, int depth, int wx, int wy, int seed) {
    Float3 out;
    noise_tiled(size, hard, x, y, z, &out, depth, wx, wy, seed);
    return out;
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
    // No undefined behaviour (the sanitizer build checks) and results as IEEE arithmetic gives them.
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_TRUE(std::isnan(lattice(1.0f, nan, 0.0f, 0.0f, 0).x));
    EXPECT_TRUE(std::isnan(lattice(1.0f, inf, 0.0f, 0.0f, 0).x));
    EXPECT_TRUE(std::isnan(lattice(1.0f, 0.5f, -inf, 0.0f, 0).y));
    EXPECT_TRUE(std::isnan(lattice(nan, 0.5f, 0.5f, 0.5f, 0).x));
    const Float3 tiny = lattice(1e-30f, 0.5f, 0.5f, 0.5f, 0);  // scaled past 2^62: cell 0, fraction 0
    EXPECT_TRUE(same_bits(tiny, {0.0f, 0.0f, 0.0f}));
    for (float v : {inf, -inf, nan, 3e38f})
        for (int wraps : {1, 2, 3}) {
            const Float3 t = tiled(1.0f, 1, v, v, v, 2, wraps & 1, wraps >> 1, 0);
            (void)t;
        }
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
    Float3 literal;
    reference::noise_octaves(1.0f, 1, 0.3f, 0.7f, -0.2f, &literal, 400, 0);
    EXPECT_TRUE(same_bits(deep, literal));
    // With cells that stay large at the smallest amplitude, the replayed sums keep creeping for a while; the
    // call still ends, with finite components.
    const Float3 creeping = octaves(3e38f, 0, -0.99999994f, 0.25f, 0.5f, INT_MAX, 0);
    EXPECT_TRUE(std::isfinite(creeping.x) && std::isfinite(creeping.y) && std::isfinite(creeping.z));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_TRUE(std::isnan(octaves(1.0f, 1, nan, 0.5f, 0.5f, INT_MAX, 0).x));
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

// The production noise against the literal reference, bit for bit, over every parameter.
TEST(NoiseReference, ProductionMatchesTheLiteralReadingBitForBit) {
    std::mt19937 rng(20261214);
    std::uniform_real_distribution<float> coord(-40.0f, 40.0f);
    std::uniform_real_distribution<float> size_dist(0.05f, 5.0f);
    std::uniform_int_distribution<int> depth_dist(0, 8), seed_dist(-600, 600), flag(0, 1);
    int hazard_inputs = 0;
    for (int n = 0; n < 200000; ++n) {
        const float size = n % 97 == 0 ? 0.0f : size_dist(rng);
        const int hard = flag(rng), depth = depth_dist(rng), seed = seed_dist(rng);
        const int wx = flag(rng), wy = flag(rng);
        const float x = coord(rng), y = coord(rng), z = coord(rng);
        Float3 expected;
        reference::noise_tiled(size, hard, x, y, z, &expected, depth, wx, wy, seed);
        const Float3 got = tiled(size, hard, x, y, z, depth, wx, wy, seed);
        ASSERT_TRUE(same_bits(got, expected)) << "size " << size << " hard " << hard << " depth " << depth
                                              << " wraps " << wx << wy << " seed " << seed << " at (" << x << ", "
                                              << y << ", " << z << ")";
        if (hard && !wx && !wy) {
            Float3 unrounded;
            reference::noise_octaves_unrounded_shaping(size, hard, x, y, z, &unrounded, depth, seed);
            if (!same_bits(unrounded, expected)) ++hazard_inputs;
        }
    }
    // The inputs include many on which storing the shaped octave as a float matters, so a build that keeps the
    // unrounded product (as gcc's SLP vectoriser did) fails above.
    EXPECT_GT(hazard_inputs, 1000);
}

}  // namespace
