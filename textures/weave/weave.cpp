// Weave ("LoomTex"): woven cloth of crossing threads on a grid of unit cells. A vertical thread runs along y
// through the middle of every cell column and a horizontal thread along x through the middle of every row; the
// nine bits of "Pattern" decide, cell by cell in a repeating 3 x 3 diagram, which of the two lies on top. A thread
// that changes sides between two cells narrows and rises towards the cell centre and widens and sinks towards the
// boundary. The texture coordinate spans 1.5 x "Tiles" cells per unit in x and y.
//
//  slot  type    name               default  min  max  tip
//  0     int     "Noise Depth"      2        0    6
//  1     float   "Noise Size"       1        0    5
//  2     switch  "Hard Noise"       0        0    1
//  3     switch  "Analytic BumpMp"  1        0    1    "Generate Analytic Bump Map"
//  4     switch  "Wrap X"           0        0    1    "Wrap Horizontally"
//  5     switch  "Wrap Y"           0        0    1    "Wrap Vertically"
//  6     float   "Turbulance"       1        0    20
//  7     float   "Width"            0.45     0    0.5
//  8     int     "Pattern"          212      0    511  "Weave pattern"
//  9     int     "OSA"              1        1    10   "Oversampling amount"
//  10    int     "Tiles"            1        1    20
#include "textures/weave/weave.h"

#include <cmath>
#include <cstdint>
#include <iterator>

#include "frame/numeric.h"
#include "frame/common_params.h"
#include "frame/displace_pattern_blend.h"

namespace {

constexpr char kDisplayName[PLUGIN_NAME_SIZE] = "LoomTex";

// Slots 0 to 5 are the common entries (frame/common_params.h); the texture's own follow from slot 6.
constexpr auto kParams = frame::param_table({
    // type              name                default  min   max     tip
    {PARAM_TYPE_FLOAT,  "Turbulance",       1.0f,    0.0f, 20.0f,  ""},
    {PARAM_TYPE_FLOAT,  "Width",            0.45f,   0.0f, 0.5f,   ""},
    {PARAM_TYPE_INT,    "Pattern",          212.0f,  0.0f, 511.0f, "Weave pattern"},
    {PARAM_TYPE_INT,    "OSA",              1.0f,    1.0f, 10.0f,  "Oversampling amount"},
    {PARAM_TYPE_INT,    "Tiles",            1.0f,    1.0f, 20.0f,  ""},
});
// The slot numbers of the texture's header name these rows.
static_assert(frame::entry_is(kParams, kSlotTurbulence, "Turbulance", PARAM_TYPE_FLOAT));
static_assert(frame::entry_is(kParams, kSlotWidth, "Width", PARAM_TYPE_FLOAT));
static_assert(frame::entry_is(kParams, kSlotPattern, "Pattern", PARAM_TYPE_INT));
static_assert(frame::entry_is(kParams, kSlotTiles, "Tiles", PARAM_TYPE_INT));
static_assert(frame::osa_row_matches_driver(kParams), "the oversampling driver reads OSA from slot 9");

// Each unit of texture coordinate spans 1.5 x "Tiles" cells, in x and in y.
constexpr double kTileScale = 1.5;

// Half-width of a straight thread lying on top, as a fraction of "Width".
constexpr double kOverWidth = 0.8;
// Transition half-width W * (0.9 - 0.1 * cos(6.2832 * t)): 0.8 W at the cell centre, close to W at the boundary.
// 6.2832 is its own constant, neither 2 * 3.1415926 (6.2831852) nor the full-precision 2 pi.
constexpr double kTransitionBase = 0.9;
constexpr double kTransitionSwing = 0.1;
constexpr double kWidthFrequency = 6.2832;
// Height profile along a transition thread, cos(6.28 * t): deliberately not the 6.2832 of the half-width.
constexpr double kHeightFrequency = 6.28;
// Cross-section angle scales: 0.8 * 3.1415926 for over and transition threads, 0.4 * 3.1415926 for under threads
// (3.1415926, not the full-precision pi).
constexpr double kOverAngle = 2.51327408;
constexpr double kUnderAngle = 1.25663704;
// Height offset of straight threads (+ over, - under) and height amplitude of a transition thread.
constexpr double kHeight = 0.3;
// 1 / 1.3 as the nearest double, applied as a multiplication: an over thread peaks at exactly (1 + 0.3) * k.
constexpr double kNormalise = 0.7692307692307692;

enum class ThreadState { Over, Under, Transition };

// A thread in one cell: its state and half-width at this point.
struct Thread {
    ThreadState state;
    double half_width;
};

// Bit 3 * row + column of "Pattern": set when the vertical thread lies on top in that cell. Column and row are
// 0 to 2, so the shift stays within bits 0 to 8; the higher bits are never looked at.
bool vertical_on_top(uint32_t pattern, int32_t column, int32_t row) {
    return ((pattern >> (3 * row + column)) & 1u) != 0;
}

// The state of a thread from its offset t along its length and the diagram bits of the cell itself and its two
// neighbours along the thread: straight where the neighbour on the side of t has the same bit, in transition
// otherwise and always at t = 0 exactly. `on_top` says whether this thread lies on top in this cell.
Thread thread_at(double t, bool own, bool before, bool after, bool on_top, double width) {
    if ((t < 0 && before == own) || (t > 0 && after == own)) {
        return on_top ? Thread{ThreadState::Over, kOverWidth * width} : Thread{ThreadState::Under, width};
    }
    return {ThreadState::Transition, width * (kTransitionBase - kTransitionSwing * std::cos(kWidthFrequency * t))};
}

}  // namespace

const TextureDescription texture_description = {kDisplayName, nullptr, 0, kParams.size(), kParams.data()};

// Seed 0 (the weave has no seed parameter); "Tiles" scales both x and y, by 1.5 more.
constexpr frame::DisplaceSlots kDisplaceSlots{-1, kSlotTurbulence, kSlotTiles, kSlotTiles, kTileScale};

float tex_sample(int subtype, const ParamSlot* params, float x, float y, float z, Float3* normal) {
    return frame::displace_pattern_blend<&weave_pattern>(kDisplaceSlots, subtype, params, x, y, z, normal);
}

void tex_samples(int subtype, const ParamSlot* params, const Float3* points, int count, float* values,
                 Float3* normals) {
    frame::displace_pattern_blend_points<&weave_pattern>(kDisplaceSlots, subtype, params, points, count, values,
                                                         normals);
}

float weave_pattern(int subtype, const ParamSlot* params, float x, float y, float /*z*/, Float3* pattern_normal) {
    *pattern_normal = Float3{0.0f, 0.0f, 0.0f};
    const double width = param_float(params, kSlotWidth);
    const auto pattern = static_cast<uint32_t>(param_int(params, kSlotPattern));

    // Cell and offsets from its centre, each in [-0.5, 0.5), rounded to float. NaN and infinite coordinates give
    // NaN offsets, which lie on no thread.
    const double floor_x = std::floor(x);
    const double floor_y = std::floor(y);
    const float u = static_cast<float>(x - floor_x - 0.5);
    const float v = static_cast<float>(y - floor_y - 0.5);

    // Column and row in the 3 x 3 diagram: the floored coordinate modulo 3, exact for every finite coordinate,
    // so the repeat runs on without a seam across 0 and at any distance from it; NaN and infinities give 0.
    const int32_t column = frame::floor_mod(x, 3);
    const int32_t row = frame::floor_mod(y, 3);
    const int32_t left = (column + 2) % 3;
    const int32_t right = (column + 1) % 3;
    const int32_t lower = (row + 2) % 3;
    const int32_t upper = (row + 1) % 3;

    // The cell's own bit and its four neighbours' bits.
    const bool own = vertical_on_top(pattern, column, row);
    const bool below = vertical_on_top(pattern, column, lower);
    const bool above = vertical_on_top(pattern, column, upper);
    const bool before = vertical_on_top(pattern, left, row);
    const bool after = vertical_on_top(pattern, right, row);

    // Vertical thread, decided along its length by V; horizontal thread by U. The horizontal half-width b is
    // rounded to float: it is also the value in the gap and for the flat sub-types.
    const Thread vertical = thread_at(v, own, below, above, own, width);
    Thread horizontal = thread_at(u, own, before, after, !own, width);
    const float b = static_cast<float>(horizontal.half_width);
    horizontal.half_width = b;

    // Coverage, strictly inside the half-widths; on a crossing the thread on top is shown.
    const bool on_vertical = std::fabs(static_cast<double>(u)) < vertical.half_width;
    const bool on_horizontal = std::fabs(static_cast<double>(v)) < horizontal.half_width;
    if (!on_vertical && !on_horizontal) return b;
    if (subtype != 0) return b;
    const bool show_vertical = on_vertical && (!on_horizontal || own);

    // Shade the shown thread: s across it, t along it, h its half-width.
    const Thread& thread = show_vertical ? vertical : horizontal;
    const double s = show_vertical ? u : v;
    const double t = show_vertical ? v : u;
    const double h = thread.half_width;
    double value;
    double across;
    double along = 0.0;
    switch (thread.state) {
        case ThreadState::Over: {
            const double a = kOverAngle * s / h;
            value = (std::cos(a) + kHeight) * kNormalise;
            across = -std::sin(a);
            break;
        }
        case ThreadState::Under: {
            const double a = kUnderAngle * s / h;
            value = (std::cos(a) - kHeight) * kNormalise;
            across = -std::sin(a);
            break;
        }
        case ThreadState::Transition:
        default: {
            // The cross-section narrows in angle towards the boundary (1 - |t|); the height follows cos(6.28 t).
            const double a = kOverAngle * s * (1.0 - std::fabs(t)) / h;
            const double height_angle = kHeightFrequency * t;
            value = (std::cos(a) + kHeight * std::cos(height_angle)) * kNormalise;
            across = -std::sin(a);
            along = -kHeight * std::sin(height_angle);
            break;
        }
    }

    // The cross-section belongs to the thread's own axis, the slope along it to the other.
    if (show_vertical) {
        pattern_normal->x = static_cast<float>(across);
        pattern_normal->y = static_cast<float>(along);
    } else {
        pattern_normal->x = static_cast<float>(along);
        pattern_normal->y = static_cast<float>(across);
    }
    return static_cast<float>(value);
}
