// Marble ("VeinTex"): parallel bands of value 1 across the diagonal (1, 1, 1) of the displaced point, separated by
// dark veins with a raised-cosine profile. The bands repeat with period 2 in Px + Py + Pz; the vein centres lie
// where that sum is an odd integer. "Sharpness" keeps that fraction of each period flat at 1 and compresses the
// vein ramp into the rest. The noise displacement ("Turbulance") bends the bands.
//
// The parameters are the kParams table below; host/presets/veintex.json says what each does, for users.
#include "textures/marble/marble.h"

#include <cmath>
#include <iterator>

#include "frame/bounded_sincos.h"
#include "frame/common_params.h"
#include "frame/displace_pattern_blend.h"
#include "frame/numeric.h"

namespace {

// 3.1415926, not the full-precision pi: the vein profile is defined with this constant.
constexpr double kVeinPi = 3.1415926;

constexpr char kDisplayName[PLUGIN_NAME_SIZE] = "VeinTex";

// Slots 0 to 5 are the common entries (frame/common_params.h); the texture's own follow from slot 6.
constexpr auto kParams = frame::param_table({
    // type              name                default  min   max     tip
    {PARAM_TYPE_INT,    "Seed",             0.0f,    0.0f, 255.0f, "Random seed"},
    {PARAM_TYPE_FLOAT,  "Turbulance",       5.0f,    0.0f, 20.0f,  ""},
    {PARAM_TYPE_FLOAT,  "Sharpness",        0.0f,    0.0f, 1.0f,   ""},
    {PARAM_TYPE_BLANK,  " ",                0.0f,    0.0f, 0.0f,   ""},
    {PARAM_TYPE_INT,    "Tiles X",          1.0f,    1.0f, 20.0f,  ""},
    {PARAM_TYPE_INT,    "Tiles Y",          1.0f,    1.0f, 20.0f,  ""},
});
// The slot numbers of the texture's header name these rows.
static_assert(frame::entry_is(kParams, kSlotSeed, "Seed", PARAM_TYPE_INT));
static_assert(frame::entry_is(kParams, kSlotTurbulence, "Turbulance", PARAM_TYPE_FLOAT));
static_assert(frame::entry_is(kParams, kSlotSharpness, "Sharpness", PARAM_TYPE_FLOAT));
static_assert(frame::entry_is(kParams, kSlotBlank, " ", PARAM_TYPE_BLANK));
static_assert(frame::entry_is(kParams, kSlotTilesX, "Tiles X", PARAM_TYPE_INT));
static_assert(frame::entry_is(kParams, kSlotTilesY, "Tiles Y", PARAM_TYPE_INT));
static_assert(std::size(kParams) == kSlotTilesY + 1);

// The shared evaluation step reads the seed, Turbulance and the tiling factors from these slots.
constexpr frame::DisplaceSlots kDisplaceSlots{kSlotSeed, kSlotTurbulence, kSlotTilesX, kSlotTilesY, 1.0};

}  // namespace

const TextureDescription texture_description = {kDisplayName, nullptr, 0, kParams.size(), kParams.data()};

float tex_sample(int subtype, const ParamSlot* params, float x, float y, float z, Float3* normal) {
    return frame::displace_pattern_blend<&marble_pattern>(kDisplaceSlots, subtype, params, x, y, z, normal);
}

float marble_pattern(int /*subtype*/, const ParamSlot* params, float px, float py, float pz,
                     Float3* pattern_normal) {
    const double sharpness = param_float(params, kSlotSharpness);

    // Band phase: a sawtooth u in [-1, 1) with period 2 in Px + Py + Pz, 0 at even and -1 at odd sums. The sum is
    // taken in double in the order x, y, z, and s and u stay double: rounding u to float would move values near
    // the vein centre by thousands of float ulps. A NaN or infinite sum gives a NaN phase, and with it a NaN value
    // and normal; a sum of magnitude 2^53 or more is an even integer and lands on u = -1.
    const double s = (static_cast<double>(px) + py + pz + 1.0) * 0.5;
    const double u = 2.0 * (s - frame::floor_short(s)) - 1.0;

    // Flat band: the phases with |u| < Sharpness stay at 1. A Sharpness above 1 covers the whole period; a NaN
    // Sharpness never does and runs through the ramp to a NaN value and normal.
    if (std::fabs(u) < sharpness) {
        *pattern_normal = Float3{0.0f, 0.0f, 0.0f};
        return 1.0f;
    }

    // Vein ramp over the rest of the period: d runs from 0 at |u| = Sharpness towards +-(1 - Sharpness) at the
    // vein centre, negative on the u < 0 side, and is stretched so that k reaches -3.1415926 at the centre.
    const double width = 1.0 - sharpness;
    double k;
    if (width == 0.0 && u == -1.0) {
        // Sharpness 1 leaves only the vein centre to the ramp, where the zero distance meets an infinite scale
        // (0 * inf would be NaN). Take the centre that every Sharpness below 1 reaches there instead, so the
        // value stays in [0, 1] and continuous in Sharpness.
        k = -kVeinPi;
    } else {
        double d = std::fabs(u) - sharpness;
        if (u < 0.0) d = -d;
        k = d * (1.0 / width) * kVeinPi;
    }

    // Raised-cosine profile. The normal's three equal components are -sin k, not scaled by the value. |d| is at most
    // the width (|u| <= 1 takes the place of 1 in the same rounded difference), so k stays within 3.1415926 and a few
    // roundings of it, for every Sharpness: the sine and cosine without reduction.
    const frame::RaisedCosine profile = frame::raised_cosine<true>(k);
    *pattern_normal = Float3{profile.slope, profile.slope, profile.slope};
    return profile.value;
}
