// The bricks plug-in: its pattern, its evaluation step against the noise it is built on, and the built masontex.so.
#include <gtest/gtest.h>

#include <bit>
#include <cfenv>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "frame/frame.h"
#include "noise/noise.h"
#include "tests/support/bits.h"
#include "tests/support/param_block.h"
#include "tests/support/plugin_test_support.h"
#include "textures/bricks/bricks.h"

namespace {

using testsupport::ParamBlock;
using testsupport::same_bits;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// The texture's own block with Turbulance 0, so that a sample sees the pattern at the point itself.
const ParamBlock kBricks = testsupport::params_of(texture_description).set("Turbulance", 0.0f);

// ---------------------------------------------------------------------------------------------------------------
// The pattern
// ---------------------------------------------------------------------------------------------------------------

// Which sub-type indices a case holds for. "Tile" cases run with several indices: every index but 0 is "Tile".
enum Sub { kShift = 1, kTile = 2, kBoth = 3 };

// Where the point lies, stated by hand from the brick layout: in a joint, or on the face with or without the
// Y and X ramps. The ramps' figures then follow from the bevel formula.
enum Zone { kFace, kGap, kYRamp, kXRamp, kCorner };

struct PatternCase {
    const char* what;
    Sub sub;
    float x, y;
    ParamBlock params;
    Zone zone;
    // Rounded figures of the value and the normal (x, y) from the layout (NaN: not given), within kFigureTolerance.
    float value, nx, ny;
};

// Rounded figures use pi where the pattern uses 3.1415926 and decimal inputs where it sees their floats.
constexpr double kFigureTolerance = 1e-6;

const ParamBlock kEdge = kBricks.set("Space width", 0.25f).set("Bevel width", 0.125f);  // e = 0.125, all exact
const ParamBlock kNoBevel = kBricks.set("Bevel width", 0.0f);
const ParamBlock kWide = kBricks.set("Space width", 0.2f).set("Bevel width", 0.45f);  // e = -0.15: no flat face
const ParamBlock kSmooth0 = kBricks.set("Smoothness", 0.0f);
const ParamBlock kEdgeSmooth0 = kEdge.set("Smoothness", 0.0f);
const ParamBlock kEdgeSmoothHalf = kEdge.set("Smoothness", 0.5f);

float above(float v) { return std::nextafter(v, kInf); }
float below(float v) { return std::nextafter(v, -kInf); }

const PatternCase kPatternCases[] = {
    // Flat face, joints and the bevel with the defaults (e = 0.3).
    {"cell centre is flat face", kBoth, 0.5f, 0.5f, kBricks, kFace, 1.0f, 0.0f, 0.0f},
    {"horizontal joint", kBoth, 0.5f, 0.05f, kBricks, kGap, 0.0f, 0.0f, 0.0f},
    {"Y ramp below the centre", kBoth, 0.5f, 0.15f, kBricks, kYRamp, 0.5f, 0.0f, 0.5f},
    {"Y ramp above the centre", kBoth, 0.5f, 0.85f, kBricks, kYRamp, 0.5f, 0.0f, -0.5f},
    {"X ramp at a right joint", kBoth, 0.85f, 0.5f, kBricks, kXRamp, 0.5f, -0.5f, 0.0f},
    {"corner: product of both ramps", kBoth, 0.85f, 0.15f, kBricks, kCorner, 0.25f, -0.25f, 0.25f},
    {"corner at a left joint", kTile, 0.15f, 0.85f, kBricks, kCorner, 0.25f, 0.25f, -0.25f},
    {"left joint in a negative column", kBoth, -0.85f, 0.5f, kBricks, kXRamp, 0.5f, 0.5f, 0.0f},

    // Shift, row 0: joints at x = -1 and 1; x = 0 lies inside the brick from -1 to 1.
    {"row 0, x = 1 from the left", kBoth, 0.95f, 0.5f, kBricks, kGap, 0.0f, 0.0f, 0.0f},
    {"row 0, x = 1 from the right", kBoth, 1.05f, 0.5f, kBricks, kGap, 0.0f, 0.0f, 0.0f},
    {"row 0, x = -1 from the right", kBoth, -0.95f, 0.5f, kBricks, kGap, 0.0f, 0.0f, 0.0f},
    {"row 0, x = -1 from the left", kBoth, -1.05f, 0.5f, kBricks, kGap, 0.0f, 0.0f, 0.0f},
    {"row 0, x = 0 from the right: inside a brick", kShift, 0.05f, 0.5f, kBricks, kFace, 1.0f, 0.0f, 0.0f},
    {"row 0, x = 0 from the left: inside a brick", kShift, -0.05f, 0.5f, kBricks, kFace, 1.0f, 0.0f, 0.0f},
    {"x = 0 is a joint in every Tile row", kTile, 0.05f, 0.5f, kBricks, kGap, 0.0f, 0.0f, 0.0f},
    {"x = 0 from the left in Tile", kTile, -0.05f, 0.5f, kBricks, kGap, 0.0f, 0.0f, 0.0f},
    // One-sided bevels: in Shift only the joint side of a cell is bevelled.
    {"row 0, no bevel beside the brick's middle", kShift, 0.15f, 0.5f, kBricks, kFace, 1.0f, 0.0f, 0.0f},
    {"Tile bevels the same spot", kTile, 0.15f, 0.5f, kBricks, kXRamp, 0.5f, 0.5f, 0.0f},
    {"row 0, cell 1 is bevelled on its left", kBoth, 1.15f, 0.5f, kBricks, kXRamp, 0.5f, 0.5f, 0.0f},
    {"row 0, cell 1 is flat on its right", kShift, 1.85f, 0.5f, kBricks, kFace, 1.0f, 0.0f, 0.0f},
    {"Tile bevels cell 1 on its right", kTile, 1.85f, 0.5f, kBricks, kXRamp, 0.5f, -0.5f, 0.0f},

    // Shift, row 1: joints at x = 0 and 2; x = 1 lies inside a brick.
    {"row 1, x = 0 from the right", kBoth, 0.05f, 1.5f, kBricks, kGap, 0.0f, 0.0f, 0.0f},
    {"row 1, x = 0 from the left", kBoth, -0.05f, 1.5f, kBricks, kGap, 0.0f, 0.0f, 0.0f},
    {"row 1, x = 2 from the right", kBoth, 2.05f, 1.5f, kBricks, kGap, 0.0f, 0.0f, 0.0f},
    {"row 1, x = 1 from the left: inside a brick", kShift, 0.95f, 1.5f, kBricks, kFace, 1.0f, 0.0f, 0.0f},
    {"row 1, x = 1 from the right: inside a brick", kShift, 1.05f, 1.5f, kBricks, kFace, 1.0f, 0.0f, 0.0f},
    {"x = 1 is a joint in Tile row 1", kTile, 1.05f, 1.5f, kBricks, kGap, 0.0f, 0.0f, 0.0f},

    // Negative rows take the floor (row -1 is odd): the layout continues across y = 0.
    {"row -1, x = 0 from the right", kBoth, 0.05f, -0.5f, kBricks, kGap, 0.0f, 0.0f, 0.0f},
    {"row -1, x = 0 from the left", kBoth, -0.05f, -0.5f, kBricks, kGap, 0.0f, 0.0f, 0.0f},
    {"row -1, x = 1 inside a brick", kShift, 0.95f, -0.5f, kBricks, kFace, 1.0f, 0.0f, 0.0f},
    {"row -1, x = -1 inside a brick", kShift, -0.95f, -0.5f, kBricks, kFace, 1.0f, 0.0f, 0.0f},
    {"row -1, left-joint cell bevelled on its left", kBoth, 0.15f, -0.5f, kBricks, kXRamp, 0.5f, 0.5f, 0.0f},
    {"row -2 is even again", kBoth, 0.95f, -1.5f, kBricks, kGap, 0.0f, 0.0f, 0.0f},
    {"row -2, x = 0 inside a brick", kShift, 0.05f, -1.5f, kBricks, kFace, 1.0f, 0.0f, 0.0f},
    {"row -1 near its bottom", kBoth, 0.5f, -0.85f, kBricks, kYRamp, 0.5f, 0.0f, 0.5f},
    {"row -1 horizontal joint at y = -1", kBoth, 0.5f, -0.95f, kBricks, kGap, 0.0f, 0.0f, 0.0f},

    // Strict gap tests: a point exactly on a joint's edge gets the end of the ramp; one float further is gap.
    {"right edge", kBoth, 0.75f, 0.5f, kEdge, kXRamp, 0.0f, -0.0f, 0.0f},
    {"beyond the right edge", kBoth, above(0.75f), 0.5f, kEdge, kGap, 0.0f, 0.0f, 0.0f},
    {"left edge", kTile, 0.25f, 0.5f, kEdge, kXRamp, 0.0f, 0.0f, 0.0f},
    {"left edge of cell 1", kBoth, 1.25f, 0.5f, kEdge, kXRamp, 0.0f, 0.0f, 0.0f},
    {"beyond the left edge of cell 1", kBoth, below(1.25f), 0.5f, kEdge, kGap, 0.0f, 0.0f, 0.0f},
    // fx is a float: one float below 0.25 gives x - 0.5 halfway between two floats, which rounds back to -0.25.
    {"rounded back onto the left edge", kTile, below(0.25f), 0.5f, kEdge, kXRamp, 0.0f, 0.0f, 0.0f},
    {"no left joint, no gap", kShift, below(0.25f), 0.5f, kEdge, kFace, 1.0f, 0.0f, 0.0f},
    {"lower edge", kBoth, 0.5f, 0.25f, kEdge, kYRamp, 0.0f, 0.0f, 0.0f},
    {"beyond the lower edge of row 1", kBoth, 0.5f, below(1.25f), kEdge, kGap, 0.0f, 0.0f, 0.0f},
    {"upper edge", kBoth, 0.5f, 0.75f, kEdge, kYRamp, 0.0f, 0.0f, 0.0f},
    {"beyond the upper edge", kBoth, 0.5f, above(0.75f), kEdge, kGap, 0.0f, 0.0f, 0.0f},

    // Smoothness 0: k is 0, the face stays 1 up to the joint; Smoothness 0.5 stops the ramp at about 0.5.
    {"Smoothness 0 corner", kBoth, 0.85f, 0.15f, kSmooth0, kCorner, 1.0f, 0.0f, 0.0f},
    {"Smoothness 0 at the edge", kBoth, 0.75f, 0.5f, kEdgeSmooth0, kXRamp, 1.0f, 0.0f, 0.0f},
    {"Smoothness 0 beyond the edge", kBoth, above(0.75f), 0.5f, kEdgeSmooth0, kGap, 0.0f, 0.0f, 0.0f},
    {"Smoothness 0.5 at the edge", kBoth, 0.75f, 0.5f, kEdgeSmoothHalf, kXRamp, 0.5f, -0.5f, 0.0f},
    {"Smoothness 0.5 beyond the edge", kBoth, above(0.75f), 0.5f, kEdgeSmoothHalf, kGap, 0.0f, 0.0f, 0.0f},
    {"Smoothness 0.5 at the lower edge", kBoth, 0.5f, 0.25f, kEdgeSmoothHalf, kYRamp, 0.5f, 0.0f, 0.5f},

    // Out-of-range values are computed on. With Smoothness 1e9 the angle k is near 1.6e9, where every rounding of
    // k shows in the cosine: this pins its evaluation order, d / Bevel width * Smoothness * 3.1415926.
    {"Smoothness 1e9, Y ramp", kBoth, 0.5f, 0.15f, kBricks.set("Smoothness", 1e9f), kYRamp, kNaN, kNaN, kNaN},
    {"Smoothness 1e9, corner", kBoth, 0.85f, 0.17f, kBricks.set("Smoothness", 1e9f), kCorner, kNaN, kNaN, kNaN},
    {"Smoothness 1e9, Bevel width 0.37", kTile, 0.13f, 0.5f,
     kBricks.set("Bevel width", 0.37f).set("Smoothness", 1e9f), kXRamp, kNaN, kNaN, kNaN},

    // Bevel width 0: 1 on the whole face, 0 in the gap, never a division by zero. The gap edge 0.5 - 0.1f lies
    // between the offsets below(0.4f) and 0.4f, which 0.9f and the floats next to 1.1f reach without rounding;
    // the face limit e rounds up to 0.4f.
    {"Bevel 0 face centre", kBoth, 0.5f, 0.5f, kNoBevel, kFace, 1.0f, 0.0f, 0.0f},
    {"Bevel 0 last face float on the right", kBoth, 0.9f, 0.5f, kNoBevel, kFace, 1.0f, 0.0f, 0.0f},
    {"Bevel 0 first gap float on the right", kBoth, above(0.9f), 0.5f, kNoBevel, kGap, 0.0f, 0.0f, 0.0f},
    {"Bevel 0 last face float on the left", kBoth, 1.1f, 0.5f, kNoBevel, kFace, 1.0f, 0.0f, 0.0f},
    {"Bevel 0 first gap float on the left", kBoth, below(1.1f), 0.5f, kNoBevel, kGap, 0.0f, 0.0f, 0.0f},
    {"Bevel 0 corner", kBoth, 0.9f, 0.9f, kNoBevel, kFace, 1.0f, 0.0f, 0.0f},
    {"Bevel 0 above the corner", kBoth, 0.9f, above(0.9f), kNoBevel, kGap, 0.0f, 0.0f, 0.0f},

    // Space width + Bevel width > 0.5 (e = -0.15): no flat face. Shift keeps the X ramp on the joint side and
    // mirrors it past the centre line up to offset e, where the value steps back to the Y ramp alone; Tile has
    // ramps on both sides that meet on the centre line with a kink (the centre takes the positive side's sign).
    {"e < 0: Y ramp alone at offset e", kShift, 0.35f, 0.5f, kWide, kYRamp, 0.75f, 0.0f, -0.8660254f * 0.75f},
    {"e < 0: the step just past offset e", kShift, above(0.35f), 0.5f, kWide, kCorner, 0.1875f, kNaN, kNaN},
    {"e < 0: mirrored ramp", kShift, 0.4f, 0.5f, kWide, kCorner, 0.30988193f, kNaN, kNaN},
    {"e < 0: far side before offset e", kShift, 0.3f, 0.5f, kWide, kYRamp, 0.75f, kNaN, kNaN},
    {"e < 0: centre line", kBoth, 0.5f, 0.5f, kWide, kCorner, 0.5625f, -0.48713929f, -0.48713929f},
    {"e < 0: mirrored ramp near the centre", kShift, 0.45f, 0.5f, kWide, kCorner, 0.44011807f, 0.43343168f, kNaN},
    {"e < 0: Tile left ramp at offset e", kTile, 0.35f, 0.5f, kWide, kCorner, 0.1875f, kNaN, kNaN},
    {"e < 0: Tile left ramp past offset e", kTile, above(0.35f), 0.5f, kWide, kCorner, 0.1875f, kNaN, kNaN},
    {"e < 0: Tile left ramp", kTile, 0.4f, 0.5f, kWide, kCorner, kNaN, kNaN, kNaN},

    // Non-finite and huge coordinates. A NaN or infinite offset is in no joint and no bevel; a NaN or infinite
    // coordinate counts as an even column or row. Every float beyond 2^24 is an even integer (offset -0.5), and
    // the layout continues there: column 3e9 is even like column 0.
    {"NaN x: face", kBoth, kNaN, 0.5f, kBricks, kFace, 1.0f, 0.0f, 0.0f},
    {"NaN x in a horizontal joint", kBoth, kNaN, 0.05f, kBricks, kGap, 0.0f, 0.0f, 0.0f},
    {"infinite x in the Y ramp", kBoth, kInf, 0.15f, kBricks, kYRamp, 0.5f, 0.0f, 0.5f},
    {"NaN y: face", kBoth, 0.5f, kNaN, kBricks, kFace, 1.0f, 0.0f, 0.0f},
    {"NaN row is even: right joint in column 0", kShift, 0.95f, kNaN, kBricks, kGap, 0.0f, 0.0f, 0.0f},
    {"NaN row is even: left joint in column 1", kShift, 1.95f, kNaN, kBricks, kFace, 1.0f, 0.0f, 0.0f},
    {"-inf row: X ramp in column 0", kShift, 0.85f, -kInf, kBricks, kXRamp, 0.5f, -0.5f, 0.0f},
    {"column 3e9, row 0: no left joint", kShift, 3e9f, 0.5f, kBricks, kFace, 1.0f, 0.0f, 0.0f},
    {"column 3e9, row 1: left joint", kShift, 3e9f, 1.5f, kBricks, kGap, 0.0f, 0.0f, 0.0f},
    {"column -3e9, row 0: no left joint", kShift, -3e9f, 0.5f, kBricks, kFace, 1.0f, 0.0f, 0.0f},
    {"column -3e9, row 1: left joint", kShift, -3e9f, 1.5f, kBricks, kGap, 0.0f, 0.0f, 0.0f},
    {"column 3e9 in Tile", kTile, 3e9f, 0.5f, kBricks, kGap, 0.0f, 0.0f, 0.0f},
    {"row 1e30 lies on a horizontal joint", kBoth, 0.5f, 1e30f, kBricks, kGap, 0.0f, 0.0f, 0.0f},
    {"FLT_MAX column, row 1", kShift, FLT_MAX, 1.5f, kBricks, kGap, 0.0f, 0.0f, 0.0f},
};

// One bevel ramp at offset f for face limit e, as the bevel formula gives it: multiplies r and returns -sin k.
float ramp(float f, float e, const ParamBlock& p, double* r) {
    const double d = (f < 0.0f ? -1.0 : 1.0) * (std::fabs(static_cast<double>(f)) - static_cast<double>(e));
    const double k = d / static_cast<double>(p.float_value("Bevel width")) *
                     static_cast<double>(p.float_value("Smoothness")) * 3.1415926;
    *r = *r * (std::cos(k) + 1.0) * 0.5;
    return static_cast<float>(-std::sin(k));
}

// The value and normal of a case from its zone.
float expected_pattern(const PatternCase& c, Float3* n) {
    *n = {0.0f, 0.0f, 0.0f};
    if (c.zone == kGap) return 0.0f;
    const float fx = static_cast<float>(static_cast<double>(c.x) - std::floor(static_cast<double>(c.x)) - 0.5);
    const float fy = static_cast<float>(static_cast<double>(c.y) - std::floor(static_cast<double>(c.y)) - 0.5);
    const float e = static_cast<float>(
        0.5 - (static_cast<double>(c.params.float_value("Bevel width")) + c.params.float_value("Space width")));
    double r = 1.0;
    if (c.zone == kYRamp || c.zone == kCorner) n->y = ramp(fy, e, c.params, &r);
    if (c.zone == kXRamp || c.zone == kCorner) n->x = ramp(fx, e, c.params, &r);
    n->x = static_cast<float>(n->x * r);
    n->y = static_cast<float>(n->y * r);
    return static_cast<float>(r);
}

void expect_near_figure(float actual, float figure, const char* what) {
    if (!std::isnan(figure)) {
        EXPECT_NEAR(actual, figure, kFigureTolerance) << what;
    }
}

TEST(BrickPattern, CasesOfTheLayout) {
    for (const PatternCase& c : kPatternCases) {
        SCOPED_TRACE(testing::Message() << c.what << " at (" << c.x << ", " << c.y << ")");
        std::vector<int> subtypes;
        if (c.sub & kShift) subtypes.push_back(0);
        if (c.sub & kTile) subtypes.insert(subtypes.end(), {1, 2, -1, INT32_MIN, INT32_MAX});
        Float3 expected_normal;
        const float expected = expected_pattern(c, &expected_normal);
        const ParamBlock& block = c.params;
        for (int subtype : subtypes) {
            SCOPED_TRACE(testing::Message() << "sub-type " << subtype);
            Float3 np;
            std::memset(&np, 0xFF, sizeof np);
            const float value = brick_pattern(subtype, block.data(), c.x, c.y, 0.75f, &np);
            EXPECT_TRUE(same_bits(value, expected)) << "value";
            EXPECT_TRUE(same_bits(np, expected_normal)) << "normal";
            expect_near_figure(value, c.value, "value figure");
            expect_near_figure(np.x, c.nx, "normal x figure");
            expect_near_figure(np.y, c.ny, "normal y figure");
        }
    }
}

TEST(BrickPattern, ZIsIgnored) {
    const ParamBlock& block = kBricks;
    for (float z : {0.0f, -7.5f, 1e30f, kNaN, kInf}) {
        Float3 a, b;
        const float va = brick_pattern(1, block.data(), 0.85f, 0.15f, 0.0f, &a);
        const float vb = brick_pattern(1, block.data(), 0.85f, 0.15f, z, &b);
        EXPECT_TRUE(same_bits(vb, va)) << "value";
        EXPECT_TRUE(same_bits(b, a)) << "normal";
    }
}

// With Bevel width 0 the gap tests catch every offset beyond the face limit, whatever rounding the limit takes,
// so the ramps never run: no division by zero, no cosine of infinity, only the values 0 and 1.
TEST(BrickPattern, BevelWidthZeroNeverDividesByZero) {
    for (float bevel : {0.0f, -0.0f}) {
        for (float space : {0.1f, 0.25f, 0.45f, 1e-30f, 0.3333333f, 0.0f, -0.1f, 0.5f, 0.7f, 0.123456789f}) {
            SCOPED_TRACE(testing::Message() << "bevel " << bevel << ", space " << space);
            const ParamBlock block = kBricks.set("Space width", space).set("Bevel width", bevel);
            // Points a few floats either side of each joint edge, along x and along y, in both sub-types.
            const double edge = 0.5 - static_cast<double>(space);
            std::vector<float> offsets;
            for (double centre : {0.5 + edge, 0.5 - edge, 1.5 + edge, 1.5 - edge}) {
                float v = static_cast<float>(centre);
                for (int i = 0; i < 4; ++i) v = below(v);
                for (int i = 0; i < 9; ++i, v = above(v)) offsets.push_back(v);
            }
            std::feclearexcept(FE_ALL_EXCEPT);
            for (int subtype : {0, 1}) {
                for (float a : offsets) {
                    for (float b : {0.5f, a}) {
                        Float3 n1, n2;
                        const float v1 = brick_pattern(subtype, block.data(), a, b, 0.0f, &n1);
                        const float v2 = brick_pattern(subtype, block.data(), b, a, 0.0f, &n2);
                        EXPECT_TRUE(v1 == 0.0f || v1 == 1.0f) << a << ", " << b << ": " << v1;
                        EXPECT_TRUE(v2 == 0.0f || v2 == 1.0f) << b << ", " << a << ": " << v2;
                        EXPECT_TRUE(n1.x == 0.0f && n1.y == 0.0f && n1.z == 0.0f);
                        EXPECT_TRUE(n2.x == 0.0f && n2.y == 0.0f && n2.z == 0.0f);
                    }
                }
            }
            EXPECT_FALSE(std::fetestexcept(FE_DIVBYZERO)) << "a ramp divided by Bevel width 0";
            EXPECT_FALSE(std::fetestexcept(FE_INVALID)) << "a ramp produced a NaN";
        }
    }
}

// With e < 0 Tile is continuous across the whole face, while Shift steps once, where the mirrored X ramp ends
// at offset e (x = 0.35 in cell 0).
TEST(BrickPattern, NoFlatFaceContinuityInTileAndStepInShift) {
    const ParamBlock& block = kWide;
    for (int subtype : {0, 1}) {
        SCOPED_TRACE(subtype == 0 ? "Shift" : "Tile");
        Float3 n;
        float previous_x = 0.31f;
        float previous = brick_pattern(subtype, block.data(), previous_x, 0.5f, 0.0f, &n);
        int steps = 0;
        for (int i = 1; i <= 380; ++i) {
            const float x = 0.31f + 0.001f * static_cast<float>(i);
            const float v = brick_pattern(subtype, block.data(), x, 0.5f, 0.0f, &n);
            // The ramps' slope stays below 3 per unit, far under the step of 0.5625.
            if (std::fabs(v - previous) > 0.005f) {
                ++steps;
                EXPECT_EQ(subtype, 0) << "Tile jumps between x = " << previous_x << " and " << x;
                EXPECT_LE(previous_x, 0.35f);
                EXPECT_GT(x, 0.35f);
                EXPECT_NEAR(previous - v, 0.75 - 0.1875, 0.01);
            }
            previous = v;
            previous_x = x;
        }
        EXPECT_EQ(steps, subtype == 0 ? 1 : 0);
    }
}

// ---------------------------------------------------------------------------------------------------------------
// The evaluation step
// ---------------------------------------------------------------------------------------------------------------

struct SampleCase {
    const char* what;
    int subtype;
    ParamBlock params;
    Float3 point;
    bool bevelled;  // the displaced point lies on a bevel, so the pattern normal takes part in the blend
};

const SampleCase kSampleCases[] = {
    {"no turbulence, no tiling", 0, kBricks, {0.85f, 0.15f, 0.3f}, true},
    {"small turbulence keeps the point on the corner bevel", 1, kBricks.set("Turbulance", 0.02f),
     {0.85f, 0.15f, 0.3f}, true},
    {"small turbulence on a right-joint bevel", 0, kBricks.set("Noise Depth", 4).set("Turbulance", 0.03f),
     {2.86f, -1.5f, -2.0f}, true},
    {"tiled 3 x 2 onto a bevel", 1, kBricks.set("Turbulance", 0.01f).set("Tiles X", 3).set("Tiles Y", 2),
     {0.283f, 0.25f, 0.5f}, true},
    {"default turbulence", 0, kBricks.set("Turbulance", 1.0f), {0.3f, -0.2f, 0.7f}, false},
    {"strong turbulence, hard noise, wraps", 1,
     kBricks.set("Noise Size", 2.5f).set("Hard Noise", 1).set("Wrap X", 1).set("Wrap Y", 1).set("Turbulance", 7.5f),
     {-3.1f, 7.9f, -0.45f}, false},
    {"tiles 20 x 7, depth 6", 0,
     kBricks.set("Noise Depth", 6).set("Turbulance", 0.4f).set("Tiles X", 20).set("Tiles Y", 7),
     {0.123f, 0.456f, 0.789f}, false},
    {"negative tiling and Turbulance are computed on", 0,
     kBricks.set("Turbulance", -0.3f).set("Tiles X", -2).set("Tiles Y", 0), {1.7f, 2.2f, 0.0f}, false},
};

TEST(BrickSample, DisplacesTilesAndBlendsTheNormal) {
    for (const SampleCase& c : kSampleCases) {
        SCOPED_TRACE(c.what);
        const ParamBlock& p = c.params;
        const Float3 pt = c.point;

        // The noise at the unscaled point with seed 0, the displaced tiled point, the pattern there.
        const Float3 n = noise_tiled(testsupport::noise_settings_of(p), pt.x, pt.y, pt.z);
        const double t = p.float_value("Turbulance");
        const float px = static_cast<float>(static_cast<double>(p.int_value("Tiles X")) * pt.x + t * n.x);
        const float py = static_cast<float>(static_cast<double>(p.int_value("Tiles Y")) * pt.y + t * n.y);
        const float pz = static_cast<float>(pt.z + t * n.z);
        Float3 np;
        const float pattern_value = brick_pattern(c.subtype, p.data(), px, py, pz, &np);
        if (c.bevelled) {
            ASSERT_NE(np.x == 0.0f && np.y == 0.0f, true) << "the case must exercise the pattern normal";
        }
        const Float3 expected{static_cast<float>((t * n.x + np.x) / (t + 1.0)),
                              static_cast<float>((t * n.y + np.y) / (t + 1.0)),
                              static_cast<float>((t * n.z + np.z) / (t + 1.0))};

        Float3 normal;
        const float value = tex_sample(c.subtype, p.data(), pt.x, pt.y, pt.z, &normal);
        EXPECT_TRUE(same_bits(value, pattern_value)) << "value";
        EXPECT_TRUE(same_bits(normal, expected)) << "normal";
        if (t > 0.0) {
            EXPECT_NE(normal.z, 0.0f) << "the noise's z reaches the normal";
        }
    }
}

// Tiles X and Tiles Y count cells per unit of the coordinate: with 2 x 3 the point (0.475, 0.5 / 3) lands on
// the right joint of cell (0, 0) at (0.95, 0.5), and (0.425, 0.5 / 3) on its bevel.
TEST(BrickSample, TilingWithoutTurbulence) {
    const ParamBlock block = kBricks.set("Tiles X", 2).set("Tiles Y", 3);
    const float y = 0.5f / 3.0f;
    Float3 normal;
    EXPECT_EQ(tex_sample(0, block.data(), 0.475f, y, 0.0f, &normal), 0.0f);
    EXPECT_EQ(tex_sample(0, block.data(), 0.25f, y, 0.0f, &normal), 1.0f);
    EXPECT_NEAR(tex_sample(0, block.data(), 0.425f, y, 0.0f, &normal), 0.5, 1e-6);
    EXPECT_NEAR(normal.x, -0.5, 1e-6);
    EXPECT_EQ(normal.z, 0.0f);
}

// Whatever point and tiling a host passes, the value stays in [0, 1] (no NaN) for in-range bevel settings, and
// nothing undefined happens on the way (checked by the sanitizer build).
TEST(BrickSample, HostileCoordinatesAndTilesGiveAValueInRange) {
    const float coords[] = {0.0f, -0.0f, 0.5f, -1e-30f, 1e-45f, 2147483520.0f, -2147483648.0f, 3e9f, -3e9f,
                            FLT_MAX, -FLT_MAX, kInf, -kInf, kNaN};
    for (int tiles : {1, INT32_MAX, INT32_MIN}) {
        for (float turbulence : {0.0f, 1.0f}) {
            const ParamBlock block =
                kBricks.set("Turbulance", turbulence).set("Tiles X", tiles).set("Tiles Y", tiles);
            for (float x : coords) {
                for (float y : coords) {
                    for (int subtype : {0, 1}) {
                        Float3 normal;
                        const float v = tex_sample(subtype, block.data(), x, y, 0.25f, &normal);
                        EXPECT_TRUE(v >= 0.0f && v <= 1.0f) << x << ", " << y << " tiles " << tiles << ": " << v;
                    }
                }
            }
        }
    }
}

// ---------------------------------------------------------------------------------------------------------------
// The built module
// ---------------------------------------------------------------------------------------------------------------

// (Its driver's bump switch, slots and offsets: tests/module_driver_test.cpp.)
TEST(MasontexModule, BinaryInterface) {
    testsupport::expect_module_interface("masontex", "MasonTex", {"Shift", "Tile"},
                                         {
                                             {PARAM_TYPE_FLOAT, "Turbulance", 1, 0, 20, ""},
                                             {PARAM_TYPE_FLOAT, "Space width", 0.1f, 0, 0.45f, ""},
                                             {PARAM_TYPE_FLOAT, "Bevel width", 0.1f, 0, 0.45f, ""},
                                             {PARAM_TYPE_FLOAT, "Smoothness", 1, 0, 1, ""},
                                             {PARAM_TYPE_INT, "Tiles X", 1, 1, 20, ""},
                                             {PARAM_TYPE_INT, "Tiles Y", 1, 1, 20, ""},
                                         });
    // The tests' blocks start from the same defaults as the host's.
    EXPECT_TRUE(same_bits(testsupport::params_of(texture_description).values(),
                          testsupport::module("masontex").default_params()));
}

TEST(MasontexModule, DoitAnswersAsTheEvaluationStep) {
    for (const SampleCase& c : kSampleCases) {
        SCOPED_TRACE(c.what);
        const ParamBlock& block = c.params;
        Float3 normal;
        const float value = tex_sample(c.subtype, block.data(), c.point.x, c.point.y, c.point.z, &normal);

        const texhost::Sample plain = testsupport::module("masontex").evaluate(c.subtype, block, c.point);
        EXPECT_EQ(plain.return_code, TEX_DOIT_VALUE_AND_NORMAL);
        EXPECT_TRUE(same_bits(plain.value, value)) << "value";
        EXPECT_TRUE(same_bits(plain.normal, normal)) << "normal";
    }
}

}  // namespace
