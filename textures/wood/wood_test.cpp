// The wood plug-in: its pattern and evaluation step against the band and ring formulas worked out here in double,
// and the module's binary interface.
#include <gtest/gtest.h>


#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <numbers>
#include <vector>

#include "frame/frame.h"
#include "noise/noise.h"
#include "tests/support/bits.h"
#include "tests/support/param_block.h"
#include "tests/support/plugin_test_support.h"
#include "textures/wood/wood.h"

namespace {

using testsupport::ParamBlock;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// The texture's own block at the table's defaults.
const ParamBlock kWood = testsupport::params_of(texture_description);

// The undisturbed layout: no displacement, no tiling.
ParamBlock flat(float rings = 5.0f) { return kWood.set("Turbulance", 0.0f).set("Rings", rings); }

struct Band {
    float v;
    Float3 np;
};

// The band value and pattern normal from their formulas, in double from the float point.
Band reference_band(int subtype, float x, float y, float z) {
    const double pi_as_written = 3.1415926;
    double a;
    if (subtype == 0) {
        a = ((static_cast<double>(x) + static_cast<double>(y)) + static_cast<double>(z)) * pi_as_written;
    } else if (subtype == 1) {
        const double dx = x, dy = y, dz = z;
        a = std::sqrt(dx * dx + dy * dy + dz * dz) * pi_as_written;
    } else {
        a = static_cast<double>(x) * pi_as_written;
    }
    const float s = static_cast<float>(-std::sin(a));
    const bool all_three = subtype == 0 || subtype == 1;
    return {static_cast<float>((std::cos(a) + 1.0) * 0.5), {s, all_three ? s : 0.0f, all_three ? s : 0.0f}};
}

// The ring wrap of a float band value: the fractional part of v (R - 0.0001), in double.
float reference_wrap(float v, float rings) {
    const double w = static_cast<double>(v) * (static_cast<double>(rings) - 0.0001);
    return static_cast<float>(w - std::floor(w));
}

float sample(int subtype, const ParamBlock& p, float x, float y, float z, Float3* normal) {
    return tex_sample(subtype, p.data(), x, y, z, normal);
}

void expect_float3_eq(const Float3& actual, const Float3& expected) {
    EXPECT_EQ(actual.x, expected.x);
    EXPECT_EQ(actual.y, expected.y);
    EXPECT_EQ(actual.z, expected.z);
}

void expect_float3_near(const Float3& actual, const Float3& expected, double tol) {
    EXPECT_NEAR(actual.x, expected.x, tol);
    EXPECT_NEAR(actual.y, expected.y, tol);
    EXPECT_NEAR(actual.z, expected.z, tol);
}

// A point whose "Bands" angle is pi to double precision, so that cos a is exactly -1: the sum 1 + y is
// pi / 3.1415926, with y a float near 1.7e-8.
constexpr float kExactTroughY = static_cast<float>(std::numbers::pi / 3.1415926 - 1.0);

// ---------------------------------------------------------------------------------------------------------------
// The pattern and the evaluation step at the known points of each geometry.

struct PatternCase {
    const char* label;
    int subtype;
    Float3 p;
    // With Turbulance 0, Tiles 1 and Rings 5 (ring factor 4.9999): the value after the wrap and the normal, as
    // rounded figures, and how far the exact results may lie from them.
    float value;
    Float3 normal;
    double value_tol;
    double normal_tol;
};

const float kSqrtHalf = 0.70710678f;

const PatternCase kPatternCases[] = {
    // label                        sub      point               value     normal                             tolerances
    {"Bands origin",                0,       {0, 0, 0},          0.9999f,  {0, 0, 0},                         1e-6, 0},
    {"Bands quarter along x",       0,       {0.5f, 0, 0},       0.49995f, {-1, -1, -1},                      1e-6, 1e-6},
    {"Bands quarter along y",       0,       {0, 0.5f, 0},       0.49995f, {-1, -1, -1},                      1e-6, 1e-6},
    {"Bands quarter along z",       0,       {0, 0, 0.5f},       0.49995f, {-1, -1, -1},                      1e-6, 1e-6},
    {"Bands quarter on diagonal",   0,       {0.25f, 0.25f, 0},  0.49995f, {-1, -1, -1},                      1e-6, 1e-6},
    {"Bands quarter negative",      0,       {-0.5f, 0, 0},      0.49995f, {1, 1, 1},                         1e-6, 1e-6},
    {"Bands eighth",                0,       {0.25f, 0, 0},      0.2677f,  {-kSqrtHalf, -kSqrtHalf, -kSqrtHalf}, 5e-5, 5e-5},
    {"Bands odd sum, not quite 0",  0,       {1, 0, 0},          3.6e-15f, {-5.36e-8f, -5.36e-8f, -5.36e-8f}, 2e-16, 5e-11},
    {"Bands exact trough",          0,       {1, kExactTroughY, 0}, 0.0f,  {0, 0, 0},                         0, 1e-14},
    {"Rings radius one half",       1,       {0.3f, 0.4f, 0},    0.49995f, {-1, -1, -1},                      1e-6, 1e-6},
    {"Rings radius one half in z",  1,       {0, -0.3f, 0.4f},   0.49995f, {-1, -1, -1},                      1e-6, 1e-6},
    {"Rings unit sphere",           1,       {0.6f, 0.8f, 0},    0.0f,     {0, 0, 0},                         1e-6, 3e-7},
    {"Rings unit sphere negative",  1,       {-0.6f, 0, -0.8f},  0.0f,     {0, 0, 0},                         1e-6, 3e-7},
    {"Rings origin",                1,       {0, 0, 0},          0.9999f,  {0, 0, 0},                         1e-6, 0},
    {"Vertical quarter",            2,       {0.5f, 7, 3},       0.49995f, {-1, 0, 0},                        1e-6, 1e-6},
    {"Vertical ignores y and z",    2,       {0.5f, -2.5f, 100}, 0.49995f, {-1, 0, 0},                        1e-6, 1e-6},
    {"Vertical eighth",             2,       {0.25f, 0.25f, 0},  0.2677f,  {-kSqrtHalf, 0, 0},                5e-5, 5e-5},
    {"index 3 is Vertical",         3,       {0.5f, 7, 3},       0.49995f, {-1, 0, 0},                        1e-6, 1e-6},
    {"index 3 eighth",              3,       {0.25f, 0.25f, 0},  0.2677f,  {-kSqrtHalf, 0, 0},                5e-5, 5e-5},
    {"index -1 is Vertical",        -1,      {0.5f, 7, 3},       0.49995f, {-1, 0, 0},                        1e-6, 1e-6},
    {"index INT_MAX is Vertical",   INT_MAX, {0.25f, 0.25f, 0},  0.2677f,  {-kSqrtHalf, 0, 0},                5e-5, 5e-5},
    {"index INT_MIN is Vertical",   INT_MIN, {0.5f, 7, 3},       0.49995f, {-1, 0, 0},                        1e-6, 1e-6},
};

TEST(WoodPattern, KnownPointsOfEveryGeometry) {
    const ParamBlock block = flat();
    for (const PatternCase& c : kPatternCases) {
        SCOPED_TRACE(c.label);
        const Band ref = reference_band(c.subtype, c.p.x, c.p.y, c.p.z);

        // The pattern reads no slot: it gets no ParamBlock at all. The normal starts as NaN so that a component
        // left unwritten shows.
        Float3 np{kNaN, kNaN, kNaN};
        const float v = wood_pattern(c.subtype, nullptr, c.p.x, c.p.y, c.p.z, &np);
        EXPECT_EQ(v, ref.v);
        expect_float3_eq(np, ref.np);
        EXPECT_GE(v, 0.0f);
        EXPECT_LE(v, 1.0f);

        // With no displacement the step's normal is the pattern normal and its value the wrapped band value.
        Float3 normal{kNaN, kNaN, kNaN};
        const float value = tex_sample(c.subtype, block.data(), c.p.x, c.p.y, c.p.z, &normal);
        EXPECT_EQ(value, reference_wrap(ref.v, 5.0f));
        expect_float3_eq(normal, ref.np);

        EXPECT_NEAR(value, c.value, c.value_tol);
        expect_float3_near(normal, c.normal, c.normal_tol);
    }
}

// ---------------------------------------------------------------------------------------------------------------
// The ring wrap.

TEST(WoodRingWrap, IntegerRingsPutTheCrestAt09999AndTheTroughAt0) {
    for (const int n : {1, 2, 3, 5, 7, 13, 20}) {
        SCOPED_TRACE(n);
        const float rings = static_cast<float>(n);
        Float3 normal;
        // Crest: v = 1 gives n - 0.0001 less its floor n - 1.
        const float crest = sample(0, flat(rings), 0, 0, 0, &normal);
        EXPECT_EQ(crest, static_cast<float>((n - 0.0001) - (n - 1)));
        EXPECT_NEAR(crest, 0.9999, 1e-6);

        // Trough: where v is exactly 0 the value is exactly 0.
        ASSERT_EQ(wood_pattern(0, nullptr, 1, kExactTroughY, 0, &normal), 0.0f);
        EXPECT_EQ(sample(0, flat(rings), 1, kExactTroughY, 0, &normal), 0.0f);
    }
}

// Between a trough and the next crest w climbs from 0 to R - 0.0001: the value runs through ceil(R - 0.0001)
// rising sawtooth ramps, wrapping from near 1 back to near 0 each time w passes a whole number.
TEST(WoodRingWrap, SawtoothRampsRiseTowardsTheCrest) {
    struct Case {
        float rings;
        int wraps;
    };
    for (const Case c : {Case{1.0f, 0}, Case{2.0f, 1}, Case{5.0f, 4}, Case{7.5f, 7}, Case{20.0f, 19}}) {
        SCOPED_TRACE(c.rings);
        const ParamBlock p = flat(c.rings);
        Float3 normal;
        int wraps = 0;
        // "Vertical" from the trough near x = 1 to the crest at x = 0.
        float previous = sample(2, p, 1.0f, 0, 0, &normal);
        for (int k = 4095; k >= 0; --k) {
            const float x = static_cast<float>(k) / 4096.0f;
            const float value = sample(2, p, x, 0, 0, &normal);
            EXPECT_EQ(value, reference_wrap(reference_band(2, x, 0, 0).v, c.rings)) << "x " << x;
            if (value < previous - 0.5f) {
                ++wraps;
            } else {
                EXPECT_GE(value, previous) << "x " << x;
            }
            previous = value;
        }
        EXPECT_EQ(wraps, c.wraps);
        EXPECT_NEAR(previous, std::fmod(c.rings - 0.0001, 1.0), 1e-6);
    }
}

struct WrapCase {
    const char* label;
    float rings;
    int subtype;
    Float3 p;
    float value;  // rounded figure
    double tol;
};

const WrapCase kWrapCases[] = {
    // label                                   rings    sub  point            value         tolerance
    {"Rings 1: no wrap at the crest",          1.0f,    0,   {0, 0, 0},       0.9999f,      1e-6},
    {"Rings 1: 0.9999 v at a quarter",         1.0f,    0,   {0.5f, 0, 0},    0.49995f,     1e-6},
    {"Rings 1: 0.9999 v at an eighth",         1.0f,    2,   {0.25f, 0, 0},   0.85347f,     1e-5},
    {"Rings 0.001: crest about 0.0009",        0.001f,  0,   {0, 0, 0},       0.0009f,      2e-10},
    {"Rings 0.001: quarter about 0.00045",     0.001f,  1,   {0.3f, 0.4f, 0}, 0.00045f,     1e-9},
    {"Rings 20: crest 0.9999",                 20.0f,   0,   {0, 0, 0},       0.9999f,      1e-6},
    {"Rings 20: Bands at 0.1",                 20.0f,   0,   {0.1f, 0, 0},    0.5105f,      5e-5},
    {"Rings 2.5: crest 2.4999 less 2",         2.5f,    2,   {0, 0, 0},       0.4999f,      1e-6},
    // Outside the declared range: below 0.0001 the product w is negative and every ramp is reversed.
    {"Rings 0.00005: crest 1 - 0.00005",       5e-5f,   0,   {0, 0, 0},       0.99995f,     1e-6},
    // 0.0001 has no float: the nearest lies 2.5e-12 below it, w is a tiny negative number and 1 + w rounds to 1.
    {"Rings 0.0001f: crest rounds to 1",       0.0001f, 0,   {0, 0, 0},       1.0f,         0},
    {"Rings 0.0001f: exact trough is 0",       0.0001f, 0,   {1, kExactTroughY, 0}, 0.0f, 0},
    {"Rings 0: crest 1 - 0.0001",              0.0f,    2,   {0, 0, 0},       0.9999f,      1e-6},
    {"Rings -3: crest",                        -3.0f,   2,   {0, 0, 0},       0.9999f,      1e-6},
};

TEST(WoodRingWrap, RingsParameterAcrossItsRangeAndBeyond) {
    for (const WrapCase& c : kWrapCases) {
        SCOPED_TRACE(c.label);
        Float3 normal;
        const float value = sample(c.subtype, flat(c.rings), c.p.x, c.p.y, c.p.z, &normal);
        const Band ref = reference_band(c.subtype, c.p.x, c.p.y, c.p.z);
        EXPECT_EQ(value, reference_wrap(ref.v, c.rings));
        EXPECT_NEAR(value, c.value, c.tol);
        // The wrap leaves the normal alone.
        expect_float3_eq(normal, ref.np);
    }
}

TEST(WoodRingWrap, RingsOneIsTheScaledBandAndTheMinimumIsAlmostBlack) {
    const float min_rings = 0.001f;
    const double min_factor = static_cast<double>(min_rings) - 0.0001;
    for (int subtype = 0; subtype < 3; ++subtype) {
        for (int k = -64; k <= 64; ++k) {
            const float x = static_cast<float>(k) * 0.03125f;
            const float y = static_cast<float>(k) * -0.0078125f;
            const float v = reference_band(subtype, x, y, 0.125f).v;
            Float3 normal;
            // No wrap at all: the value is 0.9999 v.
            EXPECT_EQ(sample(subtype, flat(1.0f), x, y, 0.125f, &normal), static_cast<float>(v * 0.9999));
            const float dark = sample(subtype, flat(min_rings), x, y, 0.125f, &normal);
            EXPECT_EQ(dark, static_cast<float>(v * min_factor));
            EXPECT_GE(dark, 0.0f);
            EXPECT_LE(dark, static_cast<float>(min_factor));
        }
    }
}

// The wrap starts from the float that the pattern hands on, not from the unrounded band value: v R magnifies
// the last bit of v, so a wrap of the double would differ in the value's low bits.
TEST(WoodRingWrap, StartsFromTheRoundedBandValue) {
    int differs = 0;
    for (int k = 1; k < 200; ++k) {
        const float x = static_cast<float>(k) * 0.0049f;
        const double a = static_cast<double>(x) * 3.1415926;
        const double v_unrounded = (std::cos(a) + 1.0) * 0.5;
        const double w_unrounded = v_unrounded * (20.0 - 0.0001);
        const float from_double = static_cast<float>(w_unrounded - std::floor(w_unrounded));
        Float3 normal;
        const float value = sample(2, flat(20.0f), x, 0, 0, &normal);
        EXPECT_EQ(value, reference_wrap(static_cast<float>(v_unrounded), 20.0f)) << "x " << x;
        if (value != from_double) ++differs;
    }
    // The two readings are distinguishable on these points, so the equalities above pin the rounding.
    EXPECT_GT(differs, 0);
}

// ---------------------------------------------------------------------------------------------------------------
// Tiling and displacement.

TEST(WoodSample, TilesScaleXAndYButNotZ) {
    const float coords[] = {0.0f, 0.1f, -0.37f, 0.25f, 1.3f, -2.75f, 9.5f};
    for (int subtype = 0; subtype < 3; ++subtype) {
        for (const float c : coords) {
            SCOPED_TRACE(testing::Message() << "subtype " << subtype << " coordinate " << c);
            const float x = c, y = 0.5f - c, z = 0.2f + c;
            const ParamBlock tiled = flat().set("Tiles X", 2).set("Tiles Y", 3);
            Float3 n_tiled, n_plain;
            const float v_tiled = sample(subtype, tiled, x, y, z, &n_tiled);
            const float v_plain = sample(subtype, flat(), static_cast<float>(2.0 * x), static_cast<float>(3.0 * y),
                                         z, &n_plain);
            EXPECT_EQ(v_tiled, v_plain);
            expect_float3_eq(n_tiled, n_plain);

            // Tiles 0 (outside the declared range) is computed on: x and y drop out.
            const ParamBlock zero = flat().set("Tiles X", 0).set("Tiles Y", 0);
            const float v_zero = sample(subtype, zero, x, y, z, &n_tiled);
            EXPECT_EQ(v_zero, sample(subtype, flat(), 0, 0, z, &n_plain));
        }
    }

    // "Vertical" with Tiles X 2 repeats every unit of x, to the precision of 3.1415926 and the wrap's slope.
    const ParamBlock tiled = flat().set("Tiles X", 2);
    for (const float x : {0.03f, 0.11f, 0.3f, 0.6f}) {
        Float3 n0, n1;
        const float v0 = sample(2, tiled, x, 0, 0, &n0);
        const float v1 = sample(2, tiled, x + 1.0f, 0, 0, &n1);
        EXPECT_NEAR(v1, v0, 1e-5) << "x " << x;
        EXPECT_NEAR(n1.x, n0.x, 1e-6) << "x " << x;
    }
}

struct TurbulenceCase {
    const char* label;
    int subtype;
    Float3 p;
    ParamBlock params;
};

const TurbulenceCase kTurbulenceCases[] = {
    {"defaults Bands",       0,   {0.37f, -1.2f, 0.8f},     kWood},
    {"defaults Rings",       1,   {2.1f, 0.45f, -0.3f},     kWood},
    {"defaults Vertical",    2,   {-0.61f, 3.3f, 1.25f},    kWood},
    {"seed and tiles",       0,   {0.73f, 0.19f, -2.4f},
     kWood.set("Turbulance", 1.5f).set("Rings", 7.5f).set("Seed", 17).set("Noise Depth", 3).set("Noise Size", 0.4f)
         .set("Tiles X", 3).set("Tiles Y", 2)},
    {"hard deep noise",      1,   {-1.7f, 0.9f, 0.05f},
     kWood.set("Turbulance", 20.0f).set("Rings", 20.0f).set("Seed", 255).set("Noise Depth", 6).set("Noise Size", 2.5f)
         .set("Hard Noise", 1).set("Tiles Y", 4)},
    {"wrapped noise",        2,   {0.95f, -0.95f, 4.5f},
     kWood.set("Turbulance", 0.25f).set("Rings", 3.0f).set("Seed", 3).set("Wrap X", 1).set("Wrap Y", 1)
         .set("Tiles X", 5)},
    {"index 9, odd params",  9,   {12.5f, -7.25f, 0.33f},
     kWood.set("Rings", 0.001f).set("Seed", -4).set("Noise Depth", 1).set("Noise Size", 0.7f).set("Hard Noise", 7)
         .set("Wrap X", -1).set("Wrap Y", 2)},
};

TEST(WoodSample, NoiseDisplacesThePointAndBlendsTheNormal) {
    for (const TurbulenceCase& c : kTurbulenceCases) {
        SCOPED_TRACE(c.label);
        const ParamBlock& p = c.params;
        const Float3 n = noise_tiled(testsupport::noise_settings_of(p), c.p.x, c.p.y, c.p.z);
        ASSERT_TRUE(n.x != 0.0f || n.y != 0.0f || n.z != 0.0f);

        const double t = p.float_value("Turbulance");
        const float px = static_cast<float>(static_cast<double>(p.int_value("Tiles X")) * c.p.x + t * n.x);
        const float py = static_cast<float>(static_cast<double>(p.int_value("Tiles Y")) * c.p.y + t * n.y);
        const float pz = static_cast<float>(static_cast<double>(c.p.z) + t * n.z);
        const Band ref = reference_band(c.subtype, px, py, pz);

        Float3 normal{kNaN, kNaN, kNaN};
        const float value = sample(c.subtype, p, c.p.x, c.p.y, c.p.z, &normal);
        EXPECT_EQ(value, reference_wrap(ref.v, p.float_value("Rings")));
        EXPECT_EQ(normal.x, static_cast<float>((t * n.x + ref.np.x) / (t + 1.0)));
        EXPECT_EQ(normal.y, static_cast<float>((t * n.y + ref.np.y) / (t + 1.0)));
        EXPECT_EQ(normal.z, static_cast<float>((t * n.z + ref.np.z) / (t + 1.0)));
    }
}

// Whatever a host passes, the step computes on without undefined behaviour: finite input gives a value in [0, 1]
// and a finite normal; an infinite or NaN coordinate or ring count gives NaN.
TEST(WoodSample, ExtremeInputs) {
    // Near the float limit only the first noise octave stays finite (the finer octaves' scaled coordinates
    // overflow), so the largest point here runs with "Noise Depth" 0.
    const float huge = 1.0e37f;
    const float limit = 3.0e38f;
    const ParamBlock one_octave = kWood.set("Noise Depth", 0);
    struct Case {
        const char* label;
        int subtype;
        Float3 p;
        ParamBlock params;
        bool finite;
    };
    const ParamBlock big_tiles = kWood.set("Tiles X", INT_MAX).set("Tiles Y", INT_MIN);
    const ParamBlock big_turbulence = kWood.set("Turbulance", 1e30f);
    const ParamBlock inf_rings = flat(kInf);
    const ParamBlock nan_rings = flat(kNaN);
    const Case cases[] = {
        {"huge point",          0,       {huge, -huge, huge},   kWood,          true},
        {"huge point Rings",    1,       {huge, huge, huge},    flat(),          true},
        {"float limit",         1,       {limit, -limit, limit}, one_octave,    true},
        {"large tiles",         2,       {1.0e6f, -3.5e7f, 2},  big_tiles,       true},
        {"huge turbulence",     0,       {0.3f, 0.2f, 0.1f},    big_turbulence,  true},
        {"index INT_MIN",       INT_MIN, {1e20f, 5, 5},         kWood,          true},
        {"infinite x",          2,       {kInf, 0, 0},          flat(),          false},
        {"NaN z",               1,       {0, 0, kNaN},          flat(),          false},
        {"infinite rings",      0,       {0.2f, 0, 0},          inf_rings,       false},
        {"NaN rings",           0,       {0.2f, 0, 0},          nan_rings,       false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Float3 normal{kNaN, kNaN, kNaN};
        const float value = sample(c.subtype, c.params, c.p.x, c.p.y, c.p.z, &normal);
        if (c.finite) {
            EXPECT_GE(value, 0.0f);
            EXPECT_LE(value, 1.0f);
            EXPECT_TRUE(std::isfinite(normal.x) && std::isfinite(normal.y) && std::isfinite(normal.z));
        } else {
            EXPECT_TRUE(std::isnan(value));
        }
    }
}

// ---------------------------------------------------------------------------------------------------------------
// The binary interface of graintex.so (its driver's oversampling, bump switch, slots and offsets:
// tests/module_driver_test.cpp).

TEST(WoodModule, BinaryInterface) {
    testsupport::expect_module_interface("graintex", "GrainTex", {"Bands", "Rings", "Vertical"},
                                         {
                                             {PARAM_TYPE_INT, "Seed", 0, 0, 255, "Random seed"},
                                             {PARAM_TYPE_FLOAT, "Turbulance", 5, 0, 20, ""},
                                             // 0x3A83126F: the float nearest to 0.001.
                                             {PARAM_TYPE_FLOAT, "Rings", 5, std::bit_cast<float>(0x3A83126Fu), 20, ""},
                                             {PARAM_TYPE_INT, "OSA", 1, 1, 10, "Oversampling amount"},
                                             {PARAM_TYPE_INT, "Tiles X", 1, 1, 20, ""},
                                             {PARAM_TYPE_INT, "Tiles Y", 1, 1, 20, ""},
                                         });
    const texhost::Plugin& plugin = testsupport::module("graintex");

    // plugin_tex_doit agrees with the step, with the plug-in's own defaults and with other settings; ResultBlock
    // slots 1 to 4 stay 0.
    const std::vector<ParamSlot> defaults = plugin.default_params();
    EXPECT_TRUE(testsupport::same_bits(defaults, kWood.values()));
    const std::vector<ParamSlot> other = kWood.set("Turbulance", 2.0f).set("Rings", 11.0f).set("Seed", 42)
                                             .set("Noise Depth", 4).set("Noise Size", 0.6f).set("Hard Noise", 1)
                                             .set("Wrap X", 1).set("Tiles X", 2).set("Tiles Y", 3).values();
    const Float3 points[] = {{0, 0, 0}, {0.37f, -1.2f, 0.8f}, {-5.5f, 2.25f, 13}, {100.1f, -0.001f, 0.5f}};
    for (const std::vector<ParamSlot>* block : {&defaults, &other}) {
        for (const int subtype : {0, 1, 2, 3, -7}) {
            for (const Float3& q : points) {
                const texhost::Sample s = plugin.evaluate(subtype, *block, q);
                Float3 n;
                EXPECT_TRUE(testsupport::same_bits(s.value, tex_sample(subtype, block->data(), q.x, q.y, q.z, &n)));
                EXPECT_TRUE(testsupport::same_bits(s.normal, n));
                EXPECT_EQ(s.return_code, TEX_DOIT_VALUE_AND_NORMAL);
                for (const float r : s.reserved) EXPECT_EQ(r, 0.0f);
            }
        }
    }
}

}  // namespace
