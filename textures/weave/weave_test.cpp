// The weave plug-in: the pattern against hand-worked cases, its evaluation step against the noise it is built on,
// and the built loomtex.so module.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <random>
#include <vector>

#include "frame/frame.h"
#include "noise/noise.h"
#include "tests/support/bits.h"
#include "tests/support/param_block.h"
#include "tests/support/plugin_test_support.h"
#include "textures/weave/weave.h"

namespace {

using testsupport::ParamBlock;

constexpr double kNone = std::numeric_limits<double>::quiet_NaN();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// The texture's own block at the table's defaults.
const ParamBlock kWeave = testsupport::params_of(texture_description);

ParamBlock pattern_params(float width, int32_t pattern) { return kWeave.set("Width", width).set("Pattern", pattern); }

// Which thread a case expects to see, worked out by hand from the cell's diagram bits and the coverage rule.
// V: the vertical thread, H: the horizontal thread, Gap: neither (value b), Flat: a non-zero sub-type (value b).
enum Shown { V, H, Gap, Flat };
enum State { Over, Under, Trans };

struct PatternCase {
    const char* what;
    float x, y;
    float width;
    int32_t pattern;
    int subtype;
    Shown shown;
    State state;                  // the shown thread's state; for Gap and Flat the horizontal thread's (it gives b)
    double figure, fig_x, fig_y;  // value and normal figures worked out by hand, rounded (kNone: none given)
};

struct Result {
    float value;
    Float3 normal;
};

// The value and normal of the expected thread, in double from the offsets, rounded where the texture rounds.
Result shade(const PatternCase& c) {
    const float u = static_cast<float>(c.x - std::floor(static_cast<double>(c.x)) - 0.5);
    const float v = static_cast<float>(c.y - std::floor(static_cast<double>(c.y)) - 0.5);
    const bool vertical = c.shown == V;
    const double s = vertical ? u : v;  // across the thread
    const double t = vertical ? v : u;  // along the thread
    const double w = c.width;
    double h = c.state == Over ? 0.8 * w : c.state == Under ? w : w * (0.9 - 0.1 * std::cos(6.2832 * t));
    if (!vertical) h = static_cast<float>(h);  // b is stored as a float, a is not
    if (c.shown == Gap || c.shown == Flat) return {static_cast<float>(h), {0.0f, 0.0f, 0.0f}};

    const double k = 0.7692307692307692;
    double value, across, along = 0.0;
    if (c.state == Over) {
        const double a = 2.51327408 * s / h;
        value = (std::cos(a) + 0.3) * k;
        across = -std::sin(a);
    } else if (c.state == Under) {
        const double a = 1.25663704 * s / h;
        value = (std::cos(a) - 0.3) * k;
        across = -std::sin(a);
    } else {
        const double a = 2.51327408 * s * (1.0 - std::fabs(t)) / h;
        const double b = 6.28 * t;
        value = (std::cos(a) + 0.3 * std::cos(b)) * k;
        across = -std::sin(a);
        along = -0.3 * std::sin(b);
    }
    const auto f = [](double d) { return static_cast<float>(d); };
    return vertical ? Result{f(value), {f(across), f(along), 0.0f}} : Result{f(value), {f(along), f(across), 0.0f}};
}

// Beyond the 32-bit range floats are whole numbers (U = -0.5); -3 * 2^30 is a multiple of 3 and the float spacing
// there, 256, is 1 modulo 3, so these three lie in columns 0, 1 and 2.
constexpr float kHuge0 = -3221225472.0f;
constexpr float kHuge1 = -3221225216.0f;
constexpr float kHuge2 = -3221224960.0f;
// Below -9000 but with fractions: x in column 2 with U = 0.125, y in row 0 with V = 0.25.
constexpr float kFarX = -29997.375f;
constexpr float kFarY = -29999.25f;
constexpr float kEdgeX = -9000.375f;  // floor -9001, just past -9000: column 2

// Pattern 212 sets bits 2, 4, 6, 7; pattern 4 only (column 2, row 0); pattern 256 only (column 2, row 2);
// pattern 1 only (column 0, row 0); pattern 25 bits 0, 3, 4.
const PatternCase kPatternCases[] = {
    //what                           x         y       W        pattern  sub      shown state  figure    Np.x      Np.y
    {"P0 crossing, H over, V = 0",  0.6f,     0.5f,   0.45f,   0,       0,       H,    Over,  1.0,      0.0,      0.0},
    {"P0 crossing, H over",         0.6f,     0.6f,   0.45f,   0,       0,       H,    Over,  0.82003,  0.0,      -0.64279},
    {"P0 V only, under",            0.9f,     0.9f,   0.45f,   0,       0,       V,    Under, 0.10644,  -0.89879, 0.0},
    {"P0 gap gives b",              0.02f,    0.1f,   0.45f,   0,       0,       Gap,  Over,  0.36,     0.0,      0.0},
    {"P511 crossing, V over",       0.6f,     0.6f,   0.45f,   511,     0,       V,    Over,  0.82003,  -0.64279, 0.0},
    {"P511 H only, under",          0.9f,     0.9f,   0.45f,   511,     0,       H,    Under, 0.10644,  0.0,      -0.89879},
    {"P511 gap gives under b",      0.1f,     0.02f,  0.45f,   511,     0,       Gap,  Under, 0.45,     0.0,      0.0},
    {"P212 V transition, V -0.4",   0.5f,     0.1f,   0.45f,   212,     0,       V,    Trans, 0.58271,  0.0,      0.17664},
    {"P212 crossing, H trans.",     0.3f,     0.6f,   0.45f,   212,     0,       H,    Trans, 0.74125,  0.28526,  -0.49175},
    {"P212 both transition, gap",   0.05f,    0.05f,  0.45f,   212,     0,       Gap,  Trans, 0.44780,  0.0,      0.0},
    {"P212 col 2, V = 0, below 0",  2.8f,     0.5f,   0.45f,   212,     0,       V,    Trans, -0.15385, -0.86603, 0.0},
    // Cell centres: both threads in transition at 0.8 W, A = B = 0.
    {"centre, H on top",            0.5f,     0.5f,   0.45f,   212,     0,       H,    Trans, 1.0,      0.0,      0.0},
    {"centre, V on top",            1.5f,     1.5f,   0.45f,   212,     0,       V,    Trans, 1.0,      0.0,      0.0},
    {"centre, negative x",          -2.5f,    100.5f, 0.45f,   511,     0,       V,    Trans, 1.0,      0.0,      0.0},
    {"centre, narrow thread",       1000.5f,  -0.5f,  0.05f,   0,       0,       H,    Trans, 1.0,      0.0,      0.0},
    // Cell boundaries and the strict coverage tests.
    {"W .5, U = -0.5 off under V",  0.0f,     0.7f,   0.5f,    0,       0,       H,    Over,  0.46847,  kNone,    kNone},
    {"W .5, U = 0.499 crossing",    0.999f,   0.7f,   0.5f,    0,       0,       H,    Over,  0.46847,  kNone,    kNone},
    {"W .5, V = -0.5 mirrored",     0.7f,     0.0f,   0.5f,    511,     0,       V,    Over,  0.46847,  kNone,    kNone},
    {"|V| = b is off H",            0.6f,     0.75f,  0.3125f, 0,       0,       V,    Under, kNone,    kNone,    kNone},
    {"|V| just below b is on H",    0.6f,     0.74f,  0.3125f, 0,       0,       H,    Over,  kNone,    kNone,    kNone},
    {"|U| = a is off V",            0.75f,    0.8f,   0.25f,   0,       0,       Gap,  Over,  0.2,      0.0,      0.0},
    {"|U| just below a is on V",    0.74f,    0.8f,   0.25f,   0,       0,       V,    Under, kNone,    kNone,    kNone},
    // Width 0 and 0.5.
    {"W 0, centre is gap",          0.5f,     0.5f,   0.0f,    212,     0,       Gap,  Trans, 0.0,      0.0,      0.0},
    {"W 0, off centre is gap",      0.9f,     0.1f,   0.0f,    0,       0,       Gap,  Over,  0.0,      0.0,      0.0},
    {"W .5, over V ends at 0.4",    0.90625f, 0.2f,   0.5f,    511,     0,       H,    Under, kNone,    kNone,    kNone},
    {"W .5, over V inside 0.4",     0.89f,    0.2f,   0.5f,    511,     0,       V,    Over,  kNone,    kNone,    kNone},
    // Only bits 0 to 8 count.
    {"P512 is P0",                  0.6f,     0.6f,   0.45f,   512,     0,       H,    Over,  0.82003,  0.0,      -0.64279},
    {"P1023 is P511",               0.6f,     0.6f,   0.45f,   1023,    0,       V,    Over,  0.82003,  -0.64279, 0.0},
    {"P INT_MIN is P0",             0.9f,     0.9f,   0.45f,   INT_MIN, 0,       V,    Under, 0.10644,  -0.89879, 0.0},
    {"P -1 is P511",                0.9f,     0.9f,   0.45f,   -1,      0,       H,    Under, 0.10644,  0.0,      -0.89879},
    // Negative coordinates and the repeat across 0.
    {"col 2 row 2 at (2.6, 2.7)",   2.6f,     2.7f,   0.45f,   256,     0,       V,    Trans, kNone,    kNone,    kNone},
    {"col 2 row 2 at (-.4, -.3)",   -0.4f,    -0.3f,  0.45f,   256,     0,       V,    Trans, kNone,    kNone,    kNone},
    {"col 2 at x = -3.4",           -3.4f,    0.7f,   0.45f,   4,       0,       V,    Trans, kNone,    kNone,    kNone},
    {"col 2 at x = -0.4",           -0.4f,    0.7f,   0.45f,   4,       0,       V,    Trans, kNone,    kNone,    kNone},
    {"col 0 at x = 0.6",            0.6f,     0.7f,   0.45f,   4,       0,       H,    Over,  kNone,    kNone,    kNone},
    // Far below -9000 the repeat runs on; beyond the 32-bit range too.
    {"col 2 at x = 2.625",          2.625f,   0.75f,  0.45f,   4,       0,       V,    Trans, kNone,    kNone,    kNone},
    {"col 2 at x = -9000.375",      kEdgeX,   0.75f,  0.45f,   4,       0,       V,    Trans, kNone,    kNone,    kNone},
    {"col 2 at x = -29997.375",     kFarX,    0.75f,  0.45f,   4,       0,       V,    Trans, kNone,    kNone,    kNone},
    {"row 0 at y = -29999.25",      2.625f,   kFarY,  0.45f,   4,       0,       V,    Trans, kNone,    kNone,    kNone},
    {"col 0, U = -0.5, W 0.6",      0.0f,     0.7f,   0.6f,    1,       0,       V,    Trans, kNone,    kNone,    kNone},
    {"col 0 at -3 * 2^30",          kHuge0,   0.7f,   0.6f,    1,       0,       V,    Trans, kNone,    kNone,    kNone},
    {"col 1 at -3 * 2^30 + 256",    kHuge1,   0.7f,   0.6f,    1,       0,       H,    Trans, kNone,    kNone,    kNone},
    {"col 2 at -3 * 2^30 + 512",    kHuge2,   0.7f,   0.6f,    1,       0,       H,    Over,  kNone,    kNone,    kNone},
    {"col 0 at +3 * 2^30",          -kHuge0,  0.7f,   0.6f,    1,       0,       V,    Trans, kNone,    kNone,    kNone},
    {"col 0 at 1e30",               1e30f,    0.7f,   0.6f,    1,       0,       V,    Trans, kNone,    kNone,    kNone},
    {"col 1 at -1e38",              -1e38f,   0.7f,   0.6f,    1,       0,       H,    Trans, kNone,    kNone,    kNone},
    {"row 1 at -3 * 2^30 + 256",    0.6f,     kHuge1, 0.6f,    25,      0,       V,    Over,  kNone,    kNone,    kNone},
    // A non-zero sub-type index gives b everywhere.
    {"sub-type 1 on a crossing",    0.6f,     0.6f,   0.45f,   0,       1,       Flat, Over,  0.36,     0.0,      0.0},
    {"sub-type INT_MAX, lone V",    0.9f,     0.9f,   0.45f,   0,       INT_MAX, Flat, Over,  0.36,     0.0,      0.0},
    {"sub-type 3, H transition",    0.3f,     0.6f,   0.45f,   212,     3,       Flat, Trans, 0.39109,  0.0,      0.0},
    {"sub-type -1, U = 0 is Trans", 0.5f,     0.62f,  0.45f,   511,     -1,      Flat, Trans, 0.36,     0.0,      0.0},
};

TEST(WeavePattern, Cases) {
    for (const PatternCase& c : kPatternCases) {
        SCOPED_TRACE(c.what);
        const ParamBlock params = pattern_params(c.width, c.pattern);
        Float3 np{99.0f, 99.0f, 99.0f};
        const float value = weave_pattern(c.subtype, params.data(), c.x, c.y, 123.0f, &np);
        const Result want = shade(c);
        EXPECT_EQ(value, want.value);
        EXPECT_EQ(np.x, want.normal.x);
        EXPECT_EQ(np.y, want.normal.y);
        EXPECT_EQ(np.z, 0.0f);
        // The hand-worked figures are rounded to four or five places.
        if (!std::isnan(c.figure)) {
            EXPECT_NEAR(value, c.figure, 1e-5);
        }
        if (!std::isnan(c.fig_x)) {
            EXPECT_NEAR(np.x, c.fig_x, 1e-5);
        }
        if (!std::isnan(c.fig_y)) {
            EXPECT_NEAR(np.y, c.fig_y, 1e-5);
        }
    }
}

// The far cells must reproduce the near ones bit for bit, and the table's huge-coordinate rows must be able to
// tell the columns apart.
TEST(WeavePattern, FarCellsRepeatNearCells) {
    const auto eval = [](float x, float y, float width, int32_t pattern) {
        const ParamBlock params = pattern_params(width, pattern);
        Float3 np;
        const float value = weave_pattern(0, params.data(), x, y, 0.0f, &np);
        return std::vector<float>{value, np.x, np.y, np.z};
    };
    for (int32_t pattern = 0; pattern < 512; ++pattern) {
        for (int column = 0; column < 3; ++column) {
            SCOPED_TRACE(testing::Message() << "pattern " << pattern << " column " << column);
            const float huge = kHuge0 + 256.0f * static_cast<float>(column);
            for (float y : {0.2f, 0.7f, 1.35f, 2.9f}) {
                EXPECT_EQ(eval(huge, y, 0.6f, pattern), eval(static_cast<float>(column), y, 0.6f, pattern));
                EXPECT_EQ(eval(y, huge, 0.6f, pattern), eval(y, static_cast<float>(column), 0.6f, pattern));
                EXPECT_EQ(eval(kFarX + static_cast<float>(column), y, 0.45f, pattern),
                          eval(2.625f + static_cast<float>(column), y, 0.45f, pattern));
            }
        }
    }
    EXPECT_NE(eval(kHuge0, 0.7f, 0.6f, 1), eval(kHuge1, 0.7f, 0.6f, 1));
    EXPECT_NE(eval(kHuge1, 0.7f, 0.6f, 1), eval(kHuge2, 0.7f, 0.6f, 1));
}

// NaN and infinite coordinates lie on no thread: a NaN x offset gives a NaN b, a NaN y offset leaves b finite.
TEST(WeavePattern, NonFiniteCoordinatesAreGap) {
    const ParamBlock params = pattern_params(0.45f, 212);
    for (float bad : {kNaN, kInf, -kInf}) {
        for (float good : {0.3f, -7.6f, 1e30f}) {
            SCOPED_TRACE(testing::Message() << bad << ", " << good);
            Float3 np{9.0f, 9.0f, 9.0f};
            EXPECT_TRUE(std::isnan(weave_pattern(0, params.data(), bad, good, 0.0f, &np)));
            EXPECT_EQ(np.x, 0.0f);
            EXPECT_EQ(np.y, 0.0f);
            EXPECT_EQ(np.z, 0.0f);
            np = Float3{9.0f, 9.0f, 9.0f};
            EXPECT_TRUE(std::isfinite(weave_pattern(0, params.data(), good, bad, 0.0f, &np)));
            EXPECT_EQ(np.x, 0.0f);
            EXPECT_EQ(np.y, 0.0f);
            EXPECT_EQ(np.z, 0.0f);
        }
    }
}

// The pattern takes inline sines and cosines where that gives the plain reading's floats and the C library's
// elsewhere: both must agree bit for bit on points spread over many cells, on every pattern, on widths inside and
// outside the range (0, negative and NaN included, which leave the shading to the C library), on both sub-type kinds.
TEST(WeavePattern, InlineSinesGiveThePlainReadingsBits) {
    std::mt19937 rng(99);
    std::uniform_real_distribution<float> coordinate(-40.0f, 40.0f);
    std::uniform_real_distribution<float> in_range(0.0f, 0.5f);
    std::uniform_int_distribution<int32_t> pattern(0, 511);
    const float fixed_widths[] = {0.45f, 0.0f, 0.5f, 0.7f, -0.2f, kNaN, 1e-30f};
    int reported = 0;
    for (int i = 0; i < 400000; ++i) {
        const float width = i % 3 == 0 ? fixed_widths[(i / 3) % std::size(fixed_widths)] : in_range(rng);
        const ParamBlock params = pattern_params(width, pattern(rng));
        const int subtype = i % 11 == 0 ? 1 : 0;
        const float x = coordinate(rng), y = coordinate(rng);
        Float3 fast{7.0f, 7.0f, 7.0f}, plain{8.0f, 8.0f, 8.0f};
        const float v_fast = weave_pattern(subtype, params.data(), x, y, 0.0f, &fast);
        const float v_plain = weave_pattern_library(subtype, params.data(), x, y, 0.0f, &plain);
        if ((!testsupport::same_bits(v_fast, v_plain) || !testsupport::same_bits(fast, plain)) && reported++ < 5)
            ADD_FAILURE() << std::hexfloat << "at (" << x << ", " << y << "), width " << width << ": "
                          << testsupport::same_bits(v_fast, v_plain).message() << "; "
                          << testsupport::same_bits(fast, plain).message();
    }
}

// The inline reading's transition half-width lies within half its allowance of the plain reading's, for widths
// inside and outside the parameter's range and offsets over the whole thread, its ends and centre included: the
// bracket built from it then holds the plain half-width with room to spare.
TEST(WeavePattern, SeriesHalfWidthWithinHalfItsAllowanceOfThePlainOne) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> in_range(0.0f, 0.5f), along(-0.5f, 0.5f);
    const float fixed_widths[] = {0.45f, 0.5f, 1e-3f, 1e-30f, -0.2f, 20.0f};
    const float fixed_offsets[] = {0.0f, -0.0f, 0.5f, -0.5f, 0.25f, -0.25f, 1e-20f, 0.49999997f};
    int reported = 0;
    for (int i = 0; i < 200000; ++i) {
        const float width = i % 2 == 0 ? fixed_widths[(i / 2) % std::size(fixed_widths)] : in_range(rng);
        const double t = i % 5 == 0 ? fixed_offsets[(i / 5) % std::size(fixed_offsets)] : along(rng);
        double allowance = 0.0;
        const double series = weave_transition_half_width(width, t, &allowance);
        const double plain = static_cast<double>(width) * (0.9 - 0.1 * std::cos(6.2832 * t));
        if (!(std::fabs(series - plain) <= 0.5 * allowance) && reported++ < 5)
            ADD_FAILURE() << std::hexfloat << "width " << width << ", t " << t << ": series " << series
                          << ", plain " << plain << ", allowance " << allowance;
    }
}

// The same at the edges of the threads, where the inline reading's bracket of a half-width decides coverage (and,
// across the horizontal thread, the float b): at the floats next to every half-width a thread can have there
// (straight over or under, or in transition at the point's offset along it), across both threads, in every cell of
// the diagram. Random points almost never come this close to an edge.
TEST(WeavePattern, InlineSinesGiveThePlainReadingsBitsAtThreadEdges) {
    std::mt19937 rng(2026);
    std::uniform_real_distribution<float> in_range(0.001f, 0.5f);
    std::uniform_real_distribution<float> along(-0.5f, 0.5f);
    std::uniform_int_distribution<int32_t> pattern(0, 511), cell(0, 2);
    int reported = 0;
    for (int i = 0; i < 20000; ++i) {
        const float width = i % 4 == 0 ? 0.45f : in_range(rng);
        const ParamBlock params = pattern_params(width, pattern(rng));
        const float column = static_cast<float>(cell(rng)), row = static_cast<float>(cell(rng));
        for (const bool vertical : {true, false}) {
            // The point's offset along the thread, as the pattern computes it from the coordinate.
            const float along_coordinate = (vertical ? row : column) + 0.5f + along(rng);
            const double a = along_coordinate;
            const double t = static_cast<float>(a - std::floor(a) - 0.5);
            const double w = width;
            const double edges[] = {w * (0.9 - 0.1 * std::cos(6.2832 * t)), 0.8 * w, w};
            for (const double edge : edges) {
                float across = static_cast<float>((vertical ? column : row) + 0.5 + edge);
                for (int k = 0; k < 2; ++k) across = std::nextafter(across, -1.0f);
                for (int k = 0; k < 5; ++k, across = std::nextafter(across, 8.0f)) {
                    const float x = vertical ? across : along_coordinate, y = vertical ? along_coordinate : across;
                    Float3 fast{7.0f, 7.0f, 7.0f}, plain{8.0f, 8.0f, 8.0f};
                    const float v_fast = weave_pattern(0, params.data(), x, y, 0.0f, &fast);
                    const float v_plain = weave_pattern_library(0, params.data(), x, y, 0.0f, &plain);
                    if ((!testsupport::same_bits(v_fast, v_plain) || !testsupport::same_bits(fast, plain)) &&
                        reported++ < 5)
                        ADD_FAILURE() << std::hexfloat << "at (" << x << ", " << y << "), width " << width << ": "
                                      << testsupport::same_bits(v_fast, v_plain).message() << "; "
                                      << testsupport::same_bits(fast, plain).message();
                }
            }
        }
    }
}

// The evaluation step: noise at the unscaled point with seed 0, P = (Tiles x 1.5 + T N.x, Tiles y 1.5 + T N.y,
// z + T N.z) each computed in double and rounded once, the pattern at P, and the blend (T N + Np) / (T + 1).
struct SampleCase {
    const char* what;
    float x, y, z;
    ParamBlock params;
};

ParamBlock with(float turbulence, int32_t tiles, int32_t pattern) {
    return kWeave.set("Turbulance", turbulence).set("Tiles", tiles).set("Pattern", pattern);
}

ParamBlock noisy() {
    return with(2.5f, 3, 212).set("Noise Depth", 4).set("Noise Size", 0.7f).set("Hard Noise", 1).set("Wrap X", 1)
        .set("Width", 0.5f);
}

// With Tiles 3 this x gives a tiling term whose single rounding differs from both float-product orders.
constexpr float kTilingX = 0.7255069017410278f;

const SampleCase kSampleCases[] = {
    {"T 0, Tiles 1: (1, 1) is the centre of cell (1, 1)", 1.0f,     1.0f,  0.3f,  with(0.0f, 1, 212)},
    {"T 0, Tiles 1: P = (2.625, 0.75)",                   1.75f,    0.5f,  0.0f,  with(0.0f, 1, 4)},
    {"T 0, Tiles 1: two units further left",              -0.25f,   0.5f,  0.0f,  with(0.0f, 1, 4)},
    {"T 0, Tiles 2: P = (2.625, 0.75)",                   0.875f,   0.25f, 0.0f,  with(0.0f, 2, 4)},
    {"T 0, Tiles 2: one unit further left",               -0.125f,  0.25f, 0.0f,  with(0.0f, 2, 4)},
    {"T 0, Tiles 3: tiling term in double",               kTilingX, 0.6f,  0.0f,  with(0.0f, 3, 212)},
    {"default parameters",                                0.37f,    -1.2f, 0.8f,  kWeave},
    {"T 2.5, Tiles 3, hard noise, wrap x",                -2.3f,    4.1f,  -0.6f, noisy()},
    {"T 20, Tiles 20",                                    0.11f,    0.47f, 5.0f,  with(20.0f, 20, 73)},
    {"Tiles INT_MIN, negative T",                         0.3f,     -0.8f, 0.0f,  with(-0.5f, INT_MIN, 212)},
    {"Tiles INT_MAX: P beyond the float range",           3e38f,    0.5f,  0.0f,  with(20.0f, INT_MAX, 212)},
    {"NaN x",                                             kNaN,     0.5f,  0.0f,  with(1.0f, 1, 212)},
    {"infinite y",                                        0.5f,     -kInf, 0.0f,  with(1.0f, 1, 212)},
};

// Equal, or both NaN.
bool same(float a, float b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

TEST(WeaveSample, Cases) {
    for (const SampleCase& c : kSampleCases) {
        SCOPED_TRACE(c.what);
        const ParamBlock& params = c.params;

        const Float3 n = noise_tiled(testsupport::noise_settings_of(params), c.x, c.y, c.z);
        const double t = params.float_value("Turbulance");
        const double k = static_cast<float>(params.int_value("Tiles"));
        const float px = static_cast<float>(k * c.x * 1.5 + t * n.x);
        const float py = static_cast<float>(k * c.y * 1.5 + t * n.y);
        const float pz = static_cast<float>(c.z + t * n.z);
        Float3 np;
        const float want = weave_pattern(0, params.data(), px, py, pz, &np);

        Float3 normal{9.0f, 9.0f, 9.0f};
        EXPECT_PRED2(same, tex_sample(0, params.data(), c.x, c.y, c.z, &normal), want);
        EXPECT_PRED2(same, normal.x, static_cast<float>((t * n.x + np.x) / (t + 1.0)));
        EXPECT_PRED2(same, normal.y, static_cast<float>((t * n.y + np.y) / (t + 1.0)));
        EXPECT_PRED2(same, normal.z, static_cast<float>(t * n.z / (t + 1.0)));
    }
}

// The tiling cases land where the table of pattern cases says, and the 3 x 3 repeat spans 2 / Tiles units.
TEST(WeaveSample, TilingPlacesTheRepeat) {
    const auto sample = [](float x, float y, int32_t tiles, int32_t pattern) {
        const ParamBlock params = with(0.0f, tiles, pattern);
        Float3 normal;
        const float value = tex_sample(0, params.data(), x, y, 0.0f, &normal);
        return std::vector<float>{value, normal.x, normal.y, normal.z};
    };
    const ParamBlock params = pattern_params(0.45f, 4);
    Float3 np;
    const float at = weave_pattern(0, params.data(), 2.625f, 0.75f, 0.0f, &np);
    const std::vector<float> cell{at, np.x, np.y, np.z};
    EXPECT_EQ(sample(1.75f, 0.5f, 1, 4), cell);
    EXPECT_EQ(sample(-0.25f, 0.5f, 1, 4), cell);
    EXPECT_EQ(sample(1.75f, 2.5f, 1, 4), cell);
    EXPECT_EQ(sample(0.875f, 0.25f, 2, 4), cell);
    EXPECT_EQ(sample(-0.125f, -0.75f, 2, 4), cell);
    // One cell over (a third of the repeat) is a different cell type.
    EXPECT_NE(sample(1.75f + 2.0f / 3.0f, 0.5f, 1, 4), cell);

    // (1, 1) lands on the centre of cell (1, 1) with Tiles 1: value 1, flat normal.
    EXPECT_EQ(sample(1.0f, 1.0f, 1, 212), (std::vector<float>{1.0f, 0.0f, 0.0f, 0.0f}));

    // The Tiles 3 case of the table only passes with the tiling term rounded once: the float products
    // round(round(3 x) * 1.5) and round(3 * round(1.5 x)) fall on another point with another value.
    const float x = kTilingX;
    const float y = 0.6f;
    const ParamBlock p212 = pattern_params(0.45f, 212);
    const float exact = weave_pattern(0, p212.data(), static_cast<float>(3.0 * x * 1.5),
                                      static_cast<float>(3.0 * y * 1.5), 0.0f, &np);
    const float twice = weave_pattern(0, p212.data(), static_cast<float>(static_cast<float>(3.0 * x) * 1.5),
                                      static_cast<float>(static_cast<float>(3.0 * y) * 1.5), 0.0f, &np);
    EXPECT_NE(exact, twice);
    EXPECT_EQ(sample(x, y, 3, 212)[0], exact);
}

// The built module through the host library (its driver's oversampling, bump switch, slots and offsets:
// tests/module_driver_test.cpp).
TEST(LoomtexModule, BinaryInterface) {
    testsupport::expect_module_interface("loomtex", "LoomTex", {},
                                         {
                                             {PARAM_TYPE_FLOAT, "Turbulance", 1.0f, 0.0f, 20.0f, ""},
                                             {PARAM_TYPE_FLOAT, "Width", 0.45f, 0.0f, 0.5f, ""},
                                             {PARAM_TYPE_INT, "Pattern", 212.0f, 0.0f, 511.0f, "Weave pattern"},
                                             {PARAM_TYPE_INT, "OSA", 1.0f, 1.0f, 10.0f, "Oversampling amount"},
                                             {PARAM_TYPE_INT, "Tiles", 1.0f, 1.0f, 20.0f, ""},
                                         });
    const texhost::Plugin& plugin = testsupport::module("loomtex");

    // The defaults are the table's; one sample at the point is the evaluation step's.
    const texhost::ParamValues defaults = plugin.default_params();
    EXPECT_TRUE(testsupport::same_bits(defaults, kWeave.values()));
    const Float3 point{0.37f, -1.2f, 0.8f};
    Float3 normal;
    const float value = tex_sample(0, defaults.data(), point.x, point.y, point.z, &normal);
    const texhost::Sample one = plugin.evaluate(0, defaults, point);
    EXPECT_EQ(one.return_code, TEX_DOIT_VALUE_AND_NORMAL);
    EXPECT_TRUE(testsupport::same_bits(one.value, value));
    EXPECT_TRUE(testsupport::same_bits(one.normal, normal));
}

}  // namespace
