// The marble plug-in: its pattern, its evaluation step over the noise, and the built veintex.so module.
#include "textures/marble/marble.h"

#include <gtest/gtest.h>

#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "frame/displace_pattern_blend.h"
#include "noise/noise.h"
#include "tests/support/bits.h"
#include "tests/support/param_block.h"
#include "tests/support/plugin_test_support.h"

namespace {

using testsupport::float_slot;
using testsupport::int_slot;
using testsupport::ParamBlock;
using testsupport::same_bits;

// The vein profile's angle constant, as the texture defines it.
constexpr double kVeinPi = 3.1415926;

// The texture's own block with Turbulance 0, so that a sample sees the pattern at the (tiled) point itself.
const ParamBlock kMarble = testsupport::params_of(texture_description).set("Turbulance", 0.0f);

ParamBlock sharpness_block(float sharpness) { return kMarble.set("Sharpness", sharpness); }

Float3 splat(float v) { return Float3{v, v, v}; }

struct Sampled {
    float value;
    Float3 normal;
};

Sampled pattern_at(float sharpness, float x, float y, float z) {
    const auto params = sharpness_block(sharpness);
    Sampled s;
    s.normal = splat(12345.0f);  // every component must be overwritten
    s.value = marble_pattern(0, params.data(), x, y, z, &s.normal);
    return s;
}

// The ramp's value and normal components at angle k, from the raised-cosine profile.
float ramp_value(double k) { return static_cast<float>((std::cos(k) + 1.0) * 0.5); }
float ramp_normal(double k) { return static_cast<float>(-std::sin(k)); }

// The vein centre, k = -3.1415926: a value just above 0 and positive normal components.
const float kCentreValue = ramp_value(-kVeinPi);
const float kCentreNormal = ramp_normal(-kVeinPi);

std::string describe(Float3 p) {
    return "(" + std::to_string(p.x) + ", " + std::to_string(p.y) + ", " + std::to_string(p.z) + ")";
}

// ---------------------------------------------------------------------------------------------------------------
// The pattern

// u is the band phase of the point, worked out by hand: 2 (s - floor s) - 1 with s = (x + y + z + 1) / 2.
// For a ramp row, k = d * (1 / (1 - Sharpness)) * 3.1415926 with d = |u| - Sharpness, negated for u < 0.
// `approx_value` and `approx_normal` are the rounded figures a reader can check on paper (tolerance 5e-4).
struct PatternCase {
    const char* what;
    Float3 p;
    float sharpness;
    bool flat;  // a flat-band row: value 1, normal (+0, +0, +0)
    double k;
    double approx_value, approx_normal;
};

const double kU09 = static_cast<double>(0.9f);  // the phase of x = 0.9f is that float exactly
const double kU0995 = static_cast<double>(0.995f);
const double kS099 = static_cast<double>(0.99f);

const PatternCase kPatternCases[] = {
    // Sharpness 0: the whole period is ramp, k = 3.1415926 u.
    {"centre of the band", {0.0f, 0.0f, 0.0f}, 0.0f, false, 0.0 * 1.0 * kVeinPi, 1.0, 0.0},
    {"quarter", {0.25f, 0.0f, 0.0f}, 0.0f, false, 0.25 * 1.0 * kVeinPi, 0.854, -0.707},
    {"half way", {0.5f, 0.0f, 0.0f}, 0.0f, false, 0.5 * 1.0 * kVeinPi, 0.5, -1.0},
    {"near the vein", {0.9f, 0.0f, 0.0f}, 0.0f, false, kU09 * 1.0 * kVeinPi, 0.0245, -0.309},
    {"u < 0 mirrors the value, flips the normal", {-0.25f, 0.0f, 0.0f}, 0.0f, false, -0.25 * 1.0 * kVeinPi, 0.854,
     0.707},
    {"u < 0 near the vein", {-0.9f, 0.0f, 0.0f}, 0.0f, false, -kU09 * 1.0 * kVeinPi, 0.0245, 0.309},
    {"next period", {2.25f, 0.0f, 0.0f}, 0.0f, false, 0.25 * 1.0 * kVeinPi, 0.854, -0.707},
    // Sharpness 0.5: |u| < 0.5 is flat, the ramp is stretched by 1 / (1 - 0.5) = 2.
    {"flat band", {0.25f, 0.0f, 0.0f}, 0.5f, true, 0.0, 1.0, 0.0},
    {"flat band, u < 0", {-0.25f, 0.0f, 0.0f}, 0.5f, true, 0.0, 1.0, 0.0},
    {"just inside the flat band", {0.5f - 0x1p-20f, 0.0f, 0.0f}, 0.5f, true, 0.0, 1.0, 0.0},
    // |u| equal to Sharpness takes the ramp at k = +0: value 1 and normal -sin(+0) = -0, which tells it
    // from the flat band's +0.
    {"ramp boundary", {0.5f, 0.0f, 0.0f}, 0.5f, false, 0.0 * (1.0 / 0.5) * kVeinPi, 1.0, 0.0},
    {"just past the boundary", {0.5f + 0x1p-20f, 0.0f, 0.0f}, 0.5f, false, 0x1p-20 * (1.0 / 0.5) * kVeinPi, 1.0,
     0.0},
    {"middle of the ramp", {0.75f, 0.0f, 0.0f}, 0.5f, false, 0.25 * (1.0 / 0.5) * kVeinPi, 0.5, -1.0},
    {"near the vein, sharp", {0.9f, 0.0f, 0.0f}, 0.5f, false, (kU09 - 0.5) * (1.0 / 0.5) * kVeinPi, 0.0955,
     -0.588},
    {"middle of the ramp, u < 0", {-0.75f, 0.0f, 0.0f}, 0.5f, false, -0.25 * (1.0 / 0.5) * kVeinPi, 0.5, 1.0},
    // Sharpness 0.99: flat almost everywhere, a thin vein at the odd sums.
    {"wide band", {0.5f, 0.0f, 0.0f}, 0.99f, true, 0.0, 1.0, 0.0},
    {"wide band, u < 0", {-0.98f, 0.0f, 0.0f}, 0.99f, true, 0.0, 1.0, 0.0},
    {"thin vein", {0.995f, 0.0f, 0.0f}, 0.99f, false, (kU0995 - kS099) * (1.0 / (1.0 - kS099)) * kVeinPi, 0.5,
     -1.0},
    // Points near the vein where the scale order shows: d * (1 / (1 - Sharpness)) * 3.1415926 rounds differently
    // from d / (1 - Sharpness) * 3.1415926, in the normal here and in the value in the next row.
    {"scale order, normal", {0x1.fffffcp-1f, 0.0f, 0.0f}, 0x1.500126p-8f, false,
     (0x1.fffffcp-1 - 0x1.500126p-8) * (1.0 / (1.0 - 0x1.500126p-8)) * kVeinPi, 0.0, 0.0},
    {"scale order, value", {0x1.fff748p-1f, 0.0f, 0.0f}, 0x1.75794ep-2f, false,
     (0x1.fff748p-1 - 0x1.75794ep-2) * (1.0 / (1.0 - 0x1.75794ep-2)) * kVeinPi, 0.0, -3.3e-4},
    // Values outside the declared limits are computed on: above 1 everything is flat, below 0 the ramp is
    // compressed so that it never reaches k = 0.
    {"Sharpness 2, vein centre", {1.0f, 0.0f, 0.0f}, 2.0f, true, 0.0, 1.0, 0.0},
    {"Sharpness 2", {0.9f, 0.0f, 0.0f}, 2.0f, true, 0.0, 1.0, 0.0},
    {"Sharpness -0.5", {0.0f, 0.0f, 0.0f}, -0.5f, false, 0.5 * (1.0 / 1.5) * kVeinPi, 0.75, -0.866},
};

TEST(MarblePattern, CasesMatchTheRampAndTheFlatBand) {
    for (const PatternCase& c : kPatternCases) {
        SCOPED_TRACE(std::string(c.what) + " at " + describe(c.p) + ", Sharpness " + std::to_string(c.sharpness));
        const Sampled s = pattern_at(c.sharpness, c.p.x, c.p.y, c.p.z);
        if (c.flat) {
            EXPECT_TRUE(same_bits(s.value, 1.0f));
            EXPECT_TRUE(same_bits(s.normal, splat(0.0f)));
        } else {
            EXPECT_TRUE(same_bits(s.value, ramp_value(c.k)));
            EXPECT_TRUE(same_bits(s.normal, splat(ramp_normal(c.k))));
        }
        EXPECT_NEAR(s.value, c.approx_value, 5e-4);
        EXPECT_NEAR(s.normal.x, c.approx_normal, 5e-4);
    }
}

// The vein centre, where x + y + z is an odd integer: u = -1 and k = -3.1415926 for every Sharpness below 1.
// Sharpness 1 gives the same: there the ramp would multiply a zero distance by an infinite scale, and the pattern
// takes the centre that every lower Sharpness reaches.
TEST(MarblePattern, VeinCentreIsTheSameForEverySharpnessUpToOne) {
    EXPECT_GT(kCentreValue, 0.0f);  // cos 3.1415926 is not exactly -1
    EXPECT_NEAR(kCentreValue, 7.2e-16, 0.05e-16);
    EXPECT_NEAR(kCentreNormal, 5.36e-8, 0.005e-8);

    const Float3 points[] = {{1.0f, 0.0f, 0.0f},  {-1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f},   {0.0f, 0.0f, 1.0f},
                             {0.5f, 0.25f, 0.25f}, {3.0f, 0.0f, 0.0f},  {-7.0f, 2.0f, 0.0f},  {1e30f, 0.0f, 0.0f}};
    const float sharpnesses[] = {0.0f, 0.3f, 0.5f, 0.99f, std::nextafter(1.0f, 0.0f), -0.5f, 1.0f};
    for (const float sharpness : sharpnesses) {
        for (const Float3& p : points) {
            SCOPED_TRACE(describe(p) + ", Sharpness " + std::to_string(sharpness));
            const Sampled s = pattern_at(sharpness, p.x, p.y, p.z);
            EXPECT_TRUE(same_bits(s.value, kCentreValue));
            EXPECT_TRUE(same_bits(s.normal, splat(kCentreNormal)));
        }
    }
}

// At Sharpness 1 every phase but the vein centre is flat band.
TEST(MarblePattern, SharpnessOneIsFlatAwayFromTheVeinCentre) {
    const float xs[] = {0.0f, 0.5f, -0.5f, 0.999f, -0.999f, std::nextafter(1.0f, 0.0f), std::nextafter(1.0f, 2.0f),
                        2.25f};
    for (const float x : xs) {
        SCOPED_TRACE(x);
        const Sampled s = pattern_at(1.0f, x, 0.0f, 0.0f);
        EXPECT_TRUE(same_bits(s.value, 1.0f));
        EXPECT_TRUE(same_bits(s.normal, splat(0.0f)));
    }
}

TEST(MarblePattern, PointsWithEqualSumsGiveEqualResults) {
    const std::vector<std::vector<Float3>> groups = {
        {{0.5f, 0.0f, 0.0f}, {0.0f, 0.5f, 0.0f}, {0.0f, 0.0f, 0.5f}, {0.25f, 0.25f, 0.0f}},
        {{1.375f, 0.0f, 0.0f}, {0.0f, 1.375f, 0.0f}, {0.0f, 0.0f, 1.375f}, {0.5f, 0.5f, 0.375f},
         {2.375f, -1.0f, 0.0f}},
        {{-2.625f, 0.0f, 0.0f}, {0.0f, -1.0f, -1.625f}, {0.125f, -0.75f, -2.0f}},
    };
    for (const float sharpness : {0.0f, 0.3f}) {
        for (const auto& group : groups) {
            const Sampled first = pattern_at(sharpness, group[0].x, group[0].y, group[0].z);
            EXPECT_NE(first.value, 1.0f);  // on the ramp, so the normal is not zero
            for (const Float3& p : group) {
                SCOPED_TRACE(describe(p) + ", Sharpness " + std::to_string(sharpness));
                const Sampled s = pattern_at(sharpness, p.x, p.y, p.z);
                EXPECT_TRUE(same_bits(s.value, first.value));
                EXPECT_TRUE(same_bits(s.normal, first.normal));
            }
        }
    }
}

// The sawtooth has period 2 in x + y + z and runs on across negative sums: the same bits two units on, and
// no jump anywhere, neither at 0 nor at the odd sums where u wraps from 1 to -1 (|slope| of the value is at
// most pi / 2 per unit, that of the normal at most pi).
TEST(MarblePattern, PeriodTwoAndNoSeamAcrossNegativeSums) {
    for (const float sharpness : {0.0f, 0.5f}) {
        for (int i = -48; i <= 48; ++i) {
            const float v = static_cast<float>(i) / 8.0f;
            SCOPED_TRACE(std::to_string(v) + ", Sharpness " + std::to_string(sharpness));
            const Sampled s = pattern_at(sharpness, v, 0.0f, 0.0f);
            const Sampled later = pattern_at(sharpness, v + 2.0f, 0.0f, 0.0f);
            const Sampled elsewhere = pattern_at(sharpness, 0.0f, v - 4.0f, 2.0f);
            EXPECT_TRUE(same_bits(later.value, s.value));
            EXPECT_TRUE(same_bits(later.normal, s.normal));
            EXPECT_TRUE(same_bits(elsewhere.value, s.value));
            EXPECT_TRUE(same_bits(elsewhere.normal, s.normal));
        }
    }
    constexpr float kStep = 0x1p-10f;
    Sampled previous = pattern_at(0.0f, -5.0f, 0.0f, 0.0f);
    for (float v = -5.0f + kStep; v <= 5.0f; v += kStep) {
        const Sampled s = pattern_at(0.0f, v, 0.0f, 0.0f);
        ASSERT_LE(std::fabs(s.value - previous.value), 1.6 * kStep) << "at " << v;
        ASSERT_LE(std::fabs(s.normal.x - previous.normal.x), 3.2 * kStep) << "at " << v;
        previous = s;
    }
}

// The sum is taken in double in the order x, y, z. With 2^60 beside 1, a different order or grouping loses the 1
// in another place and moves the point between the band centre (u = 0) and the vein centre (u = -1).
TEST(MarblePattern, SumIsTakenInDoubleInTheOrderXYZ) {
    const Sampled a = pattern_at(0.0f, 1.0f, 0x1p60f, -0x1p60f);  // (1 + 2^60) - 2^60 = 0 in double
    EXPECT_TRUE(same_bits(a.value, 1.0f));
    const Sampled b = pattern_at(0.0f, 0x1p60f, -0x1p60f, 1.0f);  // (2^60 - 2^60) + 1 = 1
    EXPECT_TRUE(same_bits(b.value, kCentreValue));
    EXPECT_TRUE(same_bits(b.normal, splat(kCentreNormal)));
}

// Near the vein centre the value is tiny and steep in u: the phase must stay double. The point's sum is not a
// float, and a phase rounded to float gives a value thousands of ulps away.
TEST(MarblePattern, PhaseStaysDoubleNearTheVein) {
    const float x = 0.9999f, y = 2.9e-8f;
    const double s = (static_cast<double>(x) + y + 0.0 + 1.0) * 0.5;
    const double u = 2.0 * (s - std::floor(s)) - 1.0;
    const double u_rounded = static_cast<float>(u);
    ASSERT_NE(u, u_rounded);
    const float value = ramp_value(u * 1.0 * kVeinPi);
    const float value_rounded = ramp_value(u_rounded * 1.0 * kVeinPi);
    const int64_t ulps = static_cast<int64_t>(std::bit_cast<int32_t>(value)) - std::bit_cast<int32_t>(value_rounded);
    ASSERT_GT(ulps < 0 ? -ulps : ulps, 1000);

    const Sampled got = pattern_at(0.0f, x, y, 0.0f);
    EXPECT_TRUE(same_bits(got.value, value));
    EXPECT_TRUE(same_bits(got.normal, splat(ramp_normal(u * 1.0 * kVeinPi))));
}

// Non-finite inputs run through the same arithmetic without undefined behaviour: a NaN or infinite sum, a NaN
// Sharpness and a Sharpness of -infinity (0 * infinite distance) give NaN value and normal; +infinity is flat.
TEST(MarblePattern, NonFiniteInputs) {
    constexpr float kInf = std::numeric_limits<float>::infinity();
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float sharpness;
        Float3 p;
        bool nan;
    };
    const Case cases[] = {
        {0.0f, {kInf, 0.0f, 0.0f}, true},   {0.5f, {0.0f, -kInf, 0.0f}, true}, {0.0f, {kInf, -kInf, 0.0f}, true},
        {0.3f, {0.0f, 0.0f, kNaN}, true},   {1.0f, {kNaN, 0.0f, 0.0f}, true},  {2.0f, {kNaN, 0.0f, 0.0f}, true},
        {kNaN, {0.25f, 0.0f, 0.0f}, true},  {kNaN, {1.0f, 0.0f, 0.0f}, true},  {-kInf, {0.25f, 0.0f, 0.0f}, true},
        {kInf, {0.25f, 0.0f, 0.0f}, false}, {kInf, {1.0f, 0.0f, 0.0f}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(describe(c.p) + ", Sharpness " + std::to_string(c.sharpness));
        const Sampled s = pattern_at(c.sharpness, c.p.x, c.p.y, c.p.z);
        if (c.nan) {
            EXPECT_TRUE(std::isnan(s.value));
            EXPECT_TRUE(std::isnan(s.normal.x) && std::isnan(s.normal.y) && std::isnan(s.normal.z));
        } else {
            EXPECT_TRUE(same_bits(s.value, 1.0f));
            EXPECT_TRUE(same_bits(s.normal, splat(0.0f)));
        }
    }
}

// ---------------------------------------------------------------------------------------------------------------
// The evaluation step

// The evaluation step rebuilt from the noise and the pattern: N at the unscaled point with the CommonParams and
// the seed, P = (Tiles X x + T N.x, Tiles Y y + T N.y, z + T N.z), normal (T N + Np) / (T + 1).
Sampled expected_sample(const texhost::ParamValues& p, Float3 at) {
    const ParamSlot* b = p.data();
    const Float3 n = noise_tiled(frame::noise_settings(b, param_int(b, kSlotSeed)), at.x, at.y, at.z);
    const double t = param_float(b, kSlotTurbulence);
    const double kx = static_cast<float>(param_int(b, kSlotTilesX));
    const double ky = static_cast<float>(param_int(b, kSlotTilesY));
    const float px = static_cast<float>(kx * at.x + t * n.x);
    const float py = static_cast<float>(ky * at.y + t * n.y);
    const float pz = static_cast<float>(at.z + t * n.z);
    Sampled pattern;
    pattern.value = marble_pattern(0, p.data(), px, py, pz, &pattern.normal);
    return Sampled{pattern.value,
                   {static_cast<float>((t * n.x + pattern.normal.x) / (t + 1.0)),
                    static_cast<float>((t * n.y + pattern.normal.y) / (t + 1.0)),
                    static_cast<float>((t * n.z + pattern.normal.z) / (t + 1.0))}};
}

Sampled sample_at(const texhost::ParamValues& p, Float3 at, int subtype = 0) {
    Sampled s;
    s.normal = splat(12345.0f);
    s.value = tex_sample(subtype, p.data(), at.x, at.y, at.z, &s.normal);
    return s;
}

std::vector<Float3> sample_points() {
    std::vector<Float3> points;
    for (int i = 0; i < 40; ++i) {
        const float t = static_cast<float>(i);
        points.push_back({t * 0.173f - 3.1f, t * -0.091f + 1.7f, t * 0.047f - 0.9f});
    }
    return points;
}

TEST(MarbleSample, TurbulanceZeroSamplesThePatternAtTheTiledPoint) {
    const ParamBlock plain = sharpness_block(0.3f);
    const ParamBlock tiled = plain.set("Tiles X", 3).set("Tiles Y", 2);
    for (const Float3& p : sample_points()) {
        SCOPED_TRACE(describe(p));
        const Sampled direct = pattern_at(0.3f, p.x, p.y, p.z);
        const Sampled s = sample_at(plain, p);
        EXPECT_TRUE(same_bits(s.value, direct.value));
        EXPECT_EQ(s.normal.x, direct.normal.x);  // equal up to the sign of a zero: (0 N + Np) / 1
        EXPECT_EQ(s.normal.y, direct.normal.y);
        EXPECT_EQ(s.normal.z, direct.normal.z);

        const Sampled t = sample_at(tiled, p);
        const Sampled scaled = pattern_at(0.3f, static_cast<float>(3.0 * p.x), static_cast<float>(2.0 * p.y), p.z);
        EXPECT_TRUE(same_bits(t.value, scaled.value));
        EXPECT_EQ(t.normal.x, scaled.normal.x);
    }
}

// Seed from slot 6, T from slot 7, tiling from slots 10 and 11, the CommonParams to the noise; the output normal
// blends the noise vector with the pattern normal, so its components are no longer equal.
TEST(MarbleSample, DisplacesByTheNoiseAndBlendsTheNormal) {
    const ParamBlock cases[] = {
        kMarble.set("Turbulance", 5.0f),
        kMarble.set("Turbulance", 0.5f).set("Sharpness", 0.2f).set("Seed", 3),
        kMarble.set("Turbulance", 5.0f).set("Sharpness", 0.4f).set("Seed", 7).set("Tiles X", 2).set("Tiles Y", 3),
        kMarble.set("Turbulance", 12.0f).set("Sharpness", 0.6f).set("Seed", 255).set("Tiles X", 5)
            .set("Noise Depth", 4).set("Noise Size", 0.5f).set("Hard Noise", 1).set("Wrap X", 1),
        kMarble.set("Turbulance", 2.0f).set("Seed", 40).set("Noise Depth", 0).set("Noise Size", 2.5f).set("Wrap Y", 1),
    };
    for (const ParamBlock& params : cases) {
        int unequal_normals = 0, displaced = 0;
        for (const Float3& p : sample_points()) {
            SCOPED_TRACE(describe(p) + ", T " + std::to_string(params.float_value("Turbulance")) + ", seed " +
                         std::to_string(params.int_value("Seed")));
            const Sampled expected = expected_sample(params, p);
            const Sampled s = sample_at(params, p, 1);  // the sub-type index is ignored
            EXPECT_TRUE(same_bits(s.value, expected.value));
            EXPECT_TRUE(same_bits(s.normal, expected.normal));
            if (s.normal.x != s.normal.y || s.normal.y != s.normal.z) ++unequal_normals;
            const Sampled undisplaced =
                pattern_at(params.float_value("Sharpness"), static_cast<float>(params.int_value("Tiles X") * p.x),
                           static_cast<float>(params.int_value("Tiles Y") * p.y), p.z);
            if (s.value != undisplaced.value) ++displaced;
        }
        EXPECT_GT(unequal_normals, 30);
        EXPECT_GT(displaced, 10);
    }
}

TEST(MarbleSample, SeedChangesTheNoise) {
    const auto points = sample_points();
    for (const int32_t seed : {1, 7, 255}) {
        const ParamBlock unseeded = kMarble.set("Turbulance", 5.0f);
        const ParamBlock seeded = unseeded.set("Seed", seed);
        int differing = 0;
        for (const Float3& p : points) {
            const Sampled a = sample_at(seeded, p), b = sample_at(unseeded, p);
            if (a.value != b.value || a.normal.x != b.normal.x) ++differing;
        }
        EXPECT_GT(differing, 30) << "seed " << seed;
    }
}

// ---------------------------------------------------------------------------------------------------------------
// The built module

// (Its driver's bump switch, slots and offsets: tests/module_driver_test.cpp.)
class VeintexModule : public testing::Test {
  protected:
    const texhost::Plugin& plugin = testsupport::module("veintex");
};

TEST_F(VeintexModule, BinaryInterface) {
    testsupport::expect_module_interface("veintex", "VeinTex", {},
                                         {
                                             {PARAM_TYPE_INT, "Seed", 0, 0, 255, "Random seed"},
                                             {PARAM_TYPE_FLOAT, "Turbulance", 5, 0, 20, ""},
                                             {PARAM_TYPE_FLOAT, "Sharpness", 0, 0, 1, ""},
                                             {PARAM_TYPE_BLANK, " ", 0, 0, 0, ""},
                                             {PARAM_TYPE_INT, "Tiles X", 1, 1, 20, ""},
                                             {PARAM_TYPE_INT, "Tiles Y", 1, 1, 20, ""},
                                         });
    EXPECT_EQ(plugin.info().params[kSlotBlank].kind, texhost::ParamKind::Blank);
    // The tests' blocks start from the same defaults as the host's.
    EXPECT_TRUE(same_bits(testsupport::params_of(texture_description).values(), plugin.default_params()));
}

// plugin_tex_doit takes one sample at the point: the evaluation step's.
TEST_F(VeintexModule, DoitAgreesWithTheEvaluationStep) {
    auto params = plugin.default_params();
    params[kSlotSharpness] = float_slot(0.25f);
    params[kSlotSeed] = int_slot(9);
    for (const Float3& p : sample_points()) {
        SCOPED_TRACE(describe(p));
        const Sampled expected = sample_at(params, p);
        const texhost::Sample s = plugin.evaluate(0, params, p);
        EXPECT_EQ(s.return_code, TEX_DOIT_VALUE_AND_NORMAL);
        EXPECT_TRUE(same_bits(s.value, expected.value));
        EXPECT_TRUE(same_bits(s.normal, expected.normal));
    }
}

// The blank entry's slot is never read: whatever it holds, every result is the same.
TEST_F(VeintexModule, BlankSlotIsNeverRead) {
    const ParamSlot blanks[] = {int_slot(1),         int_slot(-1),           int_slot(INT_MIN),
                                int_slot(INT_MAX),   float_slot(1e30f),      float_slot(-0.0f),
                                float_slot(std::numeric_limits<float>::infinity()),
                                float_slot(std::numeric_limits<float>::quiet_NaN())};
    for (const float sharpness : {0.0f, 0.5f, 1.0f}) {
        auto params = plugin.default_params();
        params[kSlotSharpness] = float_slot(sharpness);
        ASSERT_EQ(param_int(params.data(), kSlotBlank), 0);
        for (const Float3& p : sample_points()) {
            const texhost::Sample reference = plugin.evaluate(0, params, p);
            for (const ParamSlot blank : blanks) {
                auto changed = params;
                changed[kSlotBlank] = blank;
                const texhost::Sample s = plugin.evaluate(0, changed, p);
                SCOPED_TRACE(describe(p) + ", blank slot bits " +
                             std::to_string(static_cast<uint32_t>(param_int(&blank, 0))));
                EXPECT_EQ(s.return_code, reference.return_code);
                EXPECT_TRUE(same_bits(s.value, reference.value));
                EXPECT_TRUE(same_bits(s.normal, reference.normal));
            }
        }
    }
}

}  // namespace
