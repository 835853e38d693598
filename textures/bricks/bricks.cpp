// Bricks ("MasonTex"): brickwork or square tiles on a lattice of unit cells, with mortar joints of value 0, flat
// faces of value 1 and a raised-cosine bevel, with its analytic normal, along each joint.
//
// Sub-types: 0 "Shift" (bricks two cells long, consecutive rows offset by one cell), 1 "Tile" (square tiles of one
// cell); any index other than 0 is taken as "Tile".
//
// The parameters are the kParams table below; host/presets/masontex.json says what each does, for users.
#include "textures/bricks/bricks.h"

#include <cmath>
#include <iterator>

#include "frame/numeric.h"
#include "frame/common_params.h"
#include "frame/displace_pattern_blend.h"

namespace {


constexpr int kSubtypeShift = 0;

// 3.1415926, not full-precision pi: the bevel's angle scale is this constant exactly.
constexpr double kAngleScale = 3.1415926;

constexpr char kDisplayName[PLUGIN_NAME_SIZE] = "MasonTex";
constexpr char kSubtypes[2][SUBTYPE_NAME_SIZE] = {"Shift", "Tile"};

// Slots 0 to 5 are the common entries (frame/common_params.h); the texture's own follow from slot 6.
constexpr auto kParams = frame::param_table({
    // type              name                default  min   max    tip
    {PARAM_TYPE_FLOAT,  "Turbulance",       1.0f,    0.0f, 20.0f, ""},
    {PARAM_TYPE_FLOAT,  "Space width",      0.1f,    0.0f, 0.45f, ""},
    {PARAM_TYPE_FLOAT,  "Bevel width",      0.1f,    0.0f, 0.45f, ""},
    {PARAM_TYPE_FLOAT,  "Smoothness",       1.0f,    0.0f, 1.0f,  ""},
    {PARAM_TYPE_INT,    "Tiles X",          1.0f,    1.0f, 20.0f, ""},
    {PARAM_TYPE_INT,    "Tiles Y",          1.0f,    1.0f, 20.0f, ""},
});
// The slot numbers of the texture's header name these rows.
static_assert(frame::entry_is(kParams, kSlotTurbulence, "Turbulance", PARAM_TYPE_FLOAT));
static_assert(frame::entry_is(kParams, kSlotSpaceWidth, "Space width", PARAM_TYPE_FLOAT));
static_assert(frame::entry_is(kParams, kSlotBevelWidth, "Bevel width", PARAM_TYPE_FLOAT));
static_assert(frame::entry_is(kParams, kSlotSmoothness, "Smoothness", PARAM_TYPE_FLOAT));
static_assert(frame::entry_is(kParams, kSlotTilesX, "Tiles X", PARAM_TYPE_INT));
static_assert(frame::entry_is(kParams, kSlotTilesY, "Tiles Y", PARAM_TYPE_INT));

// Offset from the cell centre: v - floor(v) - 0.5 in double, stored as a float. Lies in [-0.5, 0.5] (the float
// rounding can reach +0.5 just below an integer); NaN for NaN and the infinities.
float cell_offset(float v) { return static_cast<float>(v - std::floor(static_cast<double>(v)) - 0.5); }

// One bevel ramp at offset f beyond the face limit e: multiplies *r by the raised cosine and returns the normal
// component -sin k as it is stored, a float. The ramp is mirrored for negative offsets.
float bevel_ramp(float f, float e, double bevel_width, double smoothness, double* r) {
    double d = std::fabs(static_cast<double>(f)) - e;
    if (f < 0.0f) d = -d;
    const double k = d / bevel_width * smoothness * kAngleScale;
    *r = *r * (std::cos(k) + 1.0) * 0.5;
    return static_cast<float>(-std::sin(k));
}

}  // namespace

const TextureDescription texture_description = {kDisplayName, kSubtypes[0], static_cast<int32_t>(std::size(kSubtypes)),
                                              static_cast<int32_t>(kParams.size()), kParams.data()};

float brick_pattern(int subtype, const ParamSlot* params, float px, float py, float /*pz*/, Float3* pattern_normal) {
    pattern_normal->x = 0.0f;
    pattern_normal->y = 0.0f;
    pattern_normal->z = 0.0f;

    const double space_width = param_float(params, kSlotSpaceWidth);
    const double bevel_width = param_float(params, kSlotBevelWidth);
    const double smoothness = param_float(params, kSlotSmoothness);

    // Cell offsets, 0 at the cell centre.
    const float fx = cell_offset(px);
    const float fy = cell_offset(py);

    // Joint sides along x. In Shift a cell whose column and row have the same parity has its joint on the +x side,
    // any other on the -x side. The parity is that of the mathematical floor, also beyond the 32-bit range, so the
    // layout continues unchanged there; NaN and infinite coordinates count as even.
    bool right_joint = true;
    bool left_joint = true;
    if (subtype == kSubtypeShift) {
        right_joint = frame::floor_mod(px, 2) == frame::floor_mod(py, 2);
        left_joint = !right_joint;
    }

    // Gap tests, in this order; all strict, so a point on a joint's edge is not in the gap.
    if (space_width > 0.5 - std::fabs(static_cast<double>(fy))) return 0.0f;
    if (right_joint && fx > 0.5 - space_width) return 0.0f;
    if (left_joint && fx < space_width - 0.5) return 0.0f;

    // Face limit, stored as a float. With Bevel width 0 it is the gap edge itself rounded to float; rounding is
    // monotonic, so every offset beyond it has already failed a gap test and the ramps never divide by zero.
    const float e = static_cast<float>(0.5 - (bevel_width + space_width));

    // Bevels: the Y ramp on both sides of every cell, the X ramp on the sides that have a joint. Near a corner
    // the value is the product of both ramps.
    double r = 1.0;
    if (std::fabs(fy) > e) pattern_normal->y = bevel_ramp(fy, e, bevel_width, smoothness, &r);
    if ((right_joint && fx > e) || (left_joint && fx < -e))
        pattern_normal->x = bevel_ramp(fx, e, bevel_width, smoothness, &r);

    // The stored normal components are scaled by the final value and rounded again.
    pattern_normal->x = static_cast<float>(pattern_normal->x * r);
    pattern_normal->y = static_cast<float>(pattern_normal->y * r);
    return static_cast<float>(r);
}

float tex_sample(int subtype, const ParamSlot* params, float x, float y, float z, Float3* normal) {
    // Seed 0: the brick texture has no seed parameter.
    static constexpr frame::DisplaceSlots kSlots{-1, kSlotTurbulence, kSlotTilesX, kSlotTilesY, 1.0};
    return frame::displace_pattern_blend<&brick_pattern>(kSlots, subtype, params, x, y, z, normal);
}
