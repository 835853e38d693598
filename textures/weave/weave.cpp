// Weave ("LoomTex"): woven cloth of crossing threads on a grid of unit cells. A vertical thread runs along y
// through the middle of every cell column and a horizontal thread along x through the middle of every row; the
// nine bits of "Pattern" decide, cell by cell in a repeating 3 x 3 diagram, which of the two lies on top. A thread
// that changes sides between two cells narrows and rises towards the cell centre and widens and sinks towards the
// boundary. The texture coordinate spans 1.5 x "Tiles" cells per unit in x and y.
//
// The parameters are the kParams table below; host/presets/loomtex.json says what each does, for users.
#include "textures/weave/weave.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <iterator>

#include "frame/bounded_sincos.h"
#include "frame/common_params.h"
#include "frame/numeric.h"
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

// Bit 3 * row + column of "Pattern": set when the vertical thread lies on top in that cell. Column and row are
// 0 to 2, so the shift stays within bits 0 to 8; the higher bits are never looked at.
bool vertical_on_top(uint32_t pattern, int32_t column, int32_t row) {
    return ((pattern >> (3 * row + column)) & 1u) != 0;
}

// The state of a thread from its offset t along its length and the diagram bits of the cell itself and its two
// neighbours along the thread: straight where the neighbour on the side of t has the same bit, in transition
// otherwise and always at t = 0 exactly. `on_top` says whether this thread lies on top in this cell.
ThreadState state_at(double t, bool own, bool before, bool after, bool on_top) {
    if ((t < 0 && before == own) || (t > 0 && after == own)) return on_top ? ThreadState::Over : ThreadState::Under;
    return ThreadState::Transition;
}

// Half-width of a straight thread.
double straight_half_width(ThreadState state, double width) {
    return state == ThreadState::Over ? kOverWidth * width : width;
}

// Half-width of a transition thread, from c = cos(6.2832 t) at its offset t.
double transition_half_width(double width, double c) { return width * (kTransitionBase - kTransitionSwing * c); }

// The transition half-width as a series in t itself, for the inline reading: W (0.9 - 0.1 cos(6.2832 t)) =
// sum_k h_k t^2k, h_0 = 0.8 W and h_k = -0.1 W w_k for k >= 1, where w_k = (-1)^k 6.2832^2k / (2k)! are the
// cosine's terms with the frequency taken into them (to t^28: what is left out is below 2^-58 for |t| <= 1/2).
// One series from t to the half-width, without the product 6.2832 t before it or the three steps after it.
//
// How far it may lie from the plain reading's W (0.9 - 0.1 cos(x)), x = 6.2832 t rounded. Each term k carries
// fewer than 10 + 4k roundings of u = 2^-53 (at most 3k in w_k, from its k steps; two in the coefficient's
// products; four products and four sums in the series; at most k - 1 in the power of z = t^2, which is exact);
// counting 20 + 6k, the series is off by less than 0.1 |W| u (20 cosh(pi) + 3 pi sinh(pi)) = 34.1 u |W|, and h_0
// by 1.6 u |W|. The plain reading's rounding of x moves the cosine by at most pi u, the C library's cosine lies
// within 2^-52 of the true one, and its three rounded steps add at most 2.1 u |W|: in all less than
// 39 u |W| < 2^-47.7 |W|. The bracket takes 2^-45 |W| either way, more than six times as much.
constexpr auto kWidthSeries = [] {
    std::array<double, 15> w{};
    const double square = kWidthFrequency * kWidthFrequency;
    double term = 1.0;
    for (int k = 0; k < 15; ++k) {
        if (k > 0) term = -term * square / ((2.0 * k - 1.0) * (2.0 * k));
        w[k] = term;
    }
    return w;
}();
constexpr double kWidthSeriesAllowance = 0x1p-45;

// The series' coefficients for one width, and how far the plain reading's half-width may lie from its value.
struct WidthSeries {
    std::array<double, 15> h;
    double spread;
};

WidthSeries width_series(double width) {
    WidthSeries s;
    s.h[0] = width * (kTransitionBase - kTransitionSwing);
    const double swing = -kTransitionSwing * width;
    for (int k = 1; k < 15; ++k) s.h[k] = swing * kWidthSeries[k];
    s.spread = std::fabs(width) * kWidthSeriesAllowance;
    return s;
}

// The half-width at offset t, |t| <= 1/2.
double series_half_width(const WidthSeries& s, double t) {
    const double t2 = t * t;
    const double t4 = t2 * t2;
    const double t8 = t4 * t4;
    return frame::estrin15(s.h.data(), t2, t4, t8, t8 * t8);
}

// The neighbours of diagram column or row i, modulo 3.
constexpr int32_t kPrevious[3] = {2, 0, 1};
constexpr int32_t kNext[3] = {1, 2, 0};

// The cell of a point: offsets from its centre, the two threads' states and the diagram bit that puts the
// vertical thread on top.
struct Cell {
    float u, v;  // offsets from the cell centre in x and y, in [-0.5, 0.5]
    bool own;    // the vertical thread lies on top here
    ThreadState vertical, horizontal;
};

Cell cell_at(uint32_t pattern, float x, float y) {
    // Cell and offsets from its centre, each in [-0.5, 0.5] rounded to float (0.5 only within 2^-30 below 0, where
    // the rounding reaches it). NaN and infinite coordinates give NaN offsets, which lie on no thread.
    const frame::CellOffset cell_x = frame::cell_offset(x);
    const frame::CellOffset cell_y = frame::cell_offset(y);
    const double floor_x = cell_x.floor;
    const double floor_y = cell_y.floor;
    const float u = cell_x.offset;
    const float v = cell_y.offset;

    // Column and row in the 3 x 3 diagram: the floored coordinate modulo 3, exact for every finite coordinate,
    // so the repeat runs on without a seam across 0 and at any distance from it; NaN and infinities give 0.
    const int32_t column = frame::residue(floor_x, 3);
    const int32_t row = frame::residue(floor_y, 3);
    const int32_t left = kPrevious[column];
    const int32_t right = kNext[column];
    const int32_t lower = kPrevious[row];
    const int32_t upper = kNext[row];

    // The cell's own bit and its four neighbours' bits. The vertical thread is decided along its length by V, the
    // horizontal thread by U.
    const bool own = vertical_on_top(pattern, column, row);
    const bool below = vertical_on_top(pattern, column, lower);
    const bool above = vertical_on_top(pattern, column, upper);
    const bool before = vertical_on_top(pattern, left, row);
    const bool after = vertical_on_top(pattern, right, row);
    return Cell{u, v, own, state_at(v, own, below, above, own), state_at(u, own, before, after, !own)};
}

// The shown thread's shading, as stored: value and the normal's components across and along the thread.
struct Shade {
    float value;
    float across;
    float along;
};

// The angles that shade a thread: a across it and, for a transition thread, the height angle along it.
struct ThreadAngles {
    double across;
    double height;
};

// a from s (across), t (along) and the half-width h, by state.
ThreadAngles thread_angles(ThreadState state, double s, double t, double h) {
    switch (state) {
        case ThreadState::Over: return {kOverAngle * s / h, 0.0};
        case ThreadState::Under: return {kUnderAngle * s / h, 0.0};
        case ThreadState::Transition:
        default:
            // The cross-section narrows in angle towards the boundary (1 - |t|); the height follows cos(6.28 t).
            return {kOverAngle * s * (1.0 - std::fabs(t)) / h, kHeightFrequency * t};
    }
}

// The height term of a straight thread's value: +0.3 on top, -0.3 below (a transition thread's is 0.3 cos(6.28 t)).
double straight_height(ThreadState state) { return state == ThreadState::Over ? kHeight : -kHeight; }

// The shading from the C library's sine and cosine: the plain reading.
Shade library_shade(ThreadState state, ThreadAngles angles) {
    const double a = angles.across;
    if (state != ThreadState::Transition) {
        return {static_cast<float>((std::cos(a) + straight_height(state)) * kNormalise),
                static_cast<float>(-std::sin(a)), 0.0f};
    }
    const double b = angles.height;
    return {static_cast<float>((std::cos(a) + kHeight * std::cos(b)) * kNormalise), static_cast<float>(-std::sin(a)),
            static_cast<float>(-kHeight * std::sin(b))};
}

// The same floats from the inline sine and cosine where those of the C library round alike (frame/bounded_sincos.h).
// `slack` bounds how far the C library's angle a may lie from this one (0 unless the half-width came from the
// inline cosine). Every expression below rises or falls with each sine and cosine it reads, so its value at the two
// ends of their allowances brackets its value at the C library's.
bool inline_shade(ThreadState state, ThreadAngles angles, double slack, Shade* out) {
    // A transition thread's height sine and cosine first: their angle is ready long before a, which waits for the
    // division by the half-width, so they are worked out in that wait rather than after a's series.
    const bool transition = state == ThreadState::Transition;
    frame::SinCos b{0.0, 0.0};
    if (transition && !frame::short_sincos(angles.height, &b)) return false;
    // The angle across stays within 0.8 pi (the offset across is below the half-width): the shorter series.
    frame::SinCos a;
    if (!frame::short_sincos<frame::ShortRange::kAcross>(angles.across, &a)) return false;
    // The sine and cosine move by at most as much as their angle: twice the slack, as the allowance's margin.
    const double ea_sin = frame::short_sin_allowance(angles.across) + 2.0 * slack;
    const double ea_cos = frame::kShortCosAllowance + 2.0 * slack;
    if (!frame::rounds_alike(-(a.sin - ea_sin), -(a.sin + ea_sin))) return false;
    out->across = static_cast<float>(-a.sin);
    if (!transition) {
        const double height = straight_height(state);
        out->along = 0.0f;
        out->value = static_cast<float>((a.cos + height) * kNormalise);
        return frame::rounds_alike(((a.cos - ea_cos) + height) * kNormalise, ((a.cos + ea_cos) + height) * kNormalise);
    }
    const double eb_sin = frame::short_sin_allowance(angles.height);
    const double eb_cos = frame::kShortCosAllowance;
    out->along = static_cast<float>(-kHeight * b.sin);
    out->value = static_cast<float>((a.cos + kHeight * b.cos) * kNormalise);
    return frame::rounds_alike(-kHeight * (b.sin - eb_sin), -kHeight * (b.sin + eb_sin)) &&
           frame::rounds_alike(((a.cos - ea_cos) + kHeight * (b.cos - eb_cos)) * kNormalise,
                               ((a.cos + ea_cos) + kHeight * (b.cos + eb_cos)) * kNormalise);
}

// The thread a point shows, from its coverage: none in the gap or for a non-zero sub-type (the value is then b),
// else the vertical or the horizontal one (on a crossing the thread on top), with s across it and t along it.
struct Shown {
    bool thread;
    bool vertical;
    ThreadState state;
    double s, t;
};

Shown shown_thread(const Cell& cell, int subtype, bool on_vertical, bool on_horizontal) {
    if ((!on_vertical && !on_horizontal) || subtype != 0) return {false, false, ThreadState::Over, 0.0, 0.0};
    const bool vertical = on_vertical && (!on_horizontal || cell.own);
    return vertical ? Shown{true, true, cell.vertical, cell.u, cell.v}
                    : Shown{true, false, cell.horizontal, cell.v, cell.u};
}

// The pattern's value and normal from the shown thread's shading; the cross-section belongs to the thread's own
// axis, the slope along it to the other.
float shaded(bool show_vertical, const Shade& shade, Float3* pattern_normal) {
    *pattern_normal = show_vertical ? Float3{shade.across, shade.along, 0.0f} : Float3{shade.along, shade.across, 0.0f};
    return shade.value;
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

// The pattern read with the C library's sine and cosine throughout. Out of line: the inline reading settles nearly
// every call.
[[gnu::noinline]] float weave_pattern_library(int subtype, const ParamSlot* params, float x, float y, float /*z*/,
                            Float3* pattern_normal) {
    *pattern_normal = Float3{0.0f, 0.0f, 0.0f};
    const double width = param_float(params, kSlotWidth);
    const Cell cell = cell_at(static_cast<uint32_t>(param_int(params, kSlotPattern)), x, y);

    // Half-widths. The horizontal one, b, is rounded to float: it is also the value in the gap and for the flat
    // sub-types.
    const auto half_width = [width](ThreadState state, double t) {
        return state == ThreadState::Transition ? transition_half_width(width, std::cos(kWidthFrequency * t))
                                                : straight_half_width(state, width);
    };
    const double vertical = half_width(cell.vertical, cell.v);
    const float b = static_cast<float>(half_width(cell.horizontal, cell.u));

    // Coverage, strictly inside the half-widths; then shade the shown thread.
    const Shown shown = shown_thread(cell, subtype, std::fabs(static_cast<double>(cell.u)) < vertical,
                                     std::fabs(static_cast<double>(cell.v)) < b);
    if (!shown.thread) return b;
    const double h = shown.vertical ? vertical : b;
    return shaded(shown.vertical, library_shade(shown.state, thread_angles(shown.state, shown.s, shown.t, h)),
                  pattern_normal);
}

float weave_pattern(int subtype, const ParamSlot* params, float x, float y, float z, Float3* pattern_normal) {
    // The same reading with the inline sine and cosine wherever the outcome is certain to be the same: every
    // transition half-width, from its series, is carried as a bracket of the distance the plain reading's may lie
    // from it, a coverage test decided only where the whole bracket lies on one side, b only where the bracket
    // rounds to one float. Anything else is read again with the C library.
    *pattern_normal = Float3{0.0f, 0.0f, 0.0f};
    const double width = param_float(params, kSlotWidth);
    const Cell cell = cell_at(static_cast<uint32_t>(param_int(params, kSlotPattern)), x, y);

    struct Bracket {
        double lo, mid, hi;
    };
    const WidthSeries series = width_series(width);
    const auto half_width = [&series, width](ThreadState state, double t, Bracket* h) {
        if (state != ThreadState::Transition) {
            h->lo = h->mid = h->hi = straight_half_width(state, width);
            return true;
        }
        if (!frame::kInlineSinCos || !(std::fabs(t) <= 0.5)) return false;
        h->mid = series_half_width(series, t);
        h->lo = h->mid - series.spread;
        h->hi = h->mid + series.spread;
        return true;
    };
    Bracket vertical;
    Bracket horizontal;
    if (half_width(cell.vertical, cell.v, &vertical) && half_width(cell.horizontal, cell.u, &horizontal) &&
        frame::rounds_alike(horizontal.lo, horizontal.hi)) {
        const float b = static_cast<float>(horizontal.mid);
        // Coverage: inside the whole bracket, or outside it (NaN is outside every half-width, as with the plain
        // test).
        const double across_vertical = std::fabs(static_cast<double>(cell.u));
        const bool inside = across_vertical < vertical.lo;
        if (inside || !(across_vertical < vertical.hi)) {
            const Shown shown = shown_thread(cell, subtype, inside, std::fabs(static_cast<double>(cell.v)) < b);
            if (!shown.thread) return b;
            const ThreadAngles angles =
                thread_angles(shown.state, shown.s, shown.t, shown.vertical ? vertical.mid : b);
            // A vertical half-width from the series lies within 2^-47.7 |W| of the plain reading's, a relative
            // 2^-47.3 of a half-width of at least 0.8 W; the bracket allows 2^-45 |W|, 2^-44.7 of it. So a = X / h,
            // with its rounding, lies within 2^-44.6 |a| of the C library's a; the slack takes 2^-43 |a|. Only for a
            // positive width, where the half-width is at least 0.8 W.
            const bool bracketed = shown.vertical && shown.state == ThreadState::Transition;
            const double slack = bracketed ? std::fabs(angles.across) * 0x1p-43 : 0.0;
            Shade shade;
            if ((!bracketed || vertical.lo > 0.0) && inline_shade(shown.state, angles, slack, &shade)) {
                return shaded(shown.vertical, shade, pattern_normal);
            }
        }
    }
    return weave_pattern_library(subtype, params, x, y, z, pattern_normal);
}

double weave_transition_half_width(float width, double t, double* allowance) {
    const WidthSeries series = width_series(width);
    *allowance = series.spread;
    return series_half_width(series, t);
}
