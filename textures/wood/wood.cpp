// Wood ("GrainTex"): smooth cosine bands, bent by the noise and wrapped into sawtooth rings.
//
// Sub-types: 0 "Bands" (planes across the diagonal (1, 1, 1)), 1 "Rings" (spherical shells around the origin),
// 2 "Vertical" (planes across the x axis); any other index draws "Vertical". The band value v in [0, 1] is
// multiplied by "Rings" less 0.0001 and wrapped into its fractional part.
//
// The parameters are the kParams table below; host/presets/graintex.json says what each does, for users.
#include "textures/wood/wood.h"

#include <cmath>
#include <iterator>

#include "frame/bounded_sincos.h"
#include "frame/common_params.h"
#include "frame/displace_pattern_blend.h"

namespace {


constexpr int kSubtypeBands = 0;
constexpr int kSubtypeRings = 1;

// 3.1415926, not full-precision pi: the bands' period is 2 only to that precision, and the trough at an odd
// integer is not quite 0.
constexpr double kAngleScale = 3.1415926;
// The ring factor is "Rings" less this offset, so that with an integer ring count the crest (v = 1) lands just
// below a whole number and shows as 0.9999 instead of wrapping to 0.
constexpr double kRingOffset = 0.0001;

constexpr char kDisplayName[PLUGIN_NAME_SIZE] = "GrainTex";
constexpr char kSubtypes[3][SUBTYPE_NAME_SIZE] = {"Bands", "Rings", "Vertical"};

// 0.001f is the float nearest to 0.001.
// Slots 0 to 5 are the common entries (frame/common_params.h); the texture's own follow from slot 6.
constexpr auto kParams = frame::param_table({
    // type              name                default  min     max     tip
    {PARAM_TYPE_INT,    "Seed",             0.0f,    0.0f,   255.0f, "Random seed"},
    {PARAM_TYPE_FLOAT,  "Turbulance",       5.0f,    0.0f,   20.0f,  ""},
    {PARAM_TYPE_FLOAT,  "Rings",            5.0f,    0.001f, 20.0f,  ""},
    {PARAM_TYPE_INT,    "OSA",              1.0f,    1.0f,   10.0f,  "Oversampling amount"},
    {PARAM_TYPE_INT,    "Tiles X",          1.0f,    1.0f,   20.0f,  ""},
    {PARAM_TYPE_INT,    "Tiles Y",          1.0f,    1.0f,   20.0f,  ""},
});
// The slot numbers of the texture's header name these rows.
static_assert(frame::entry_is(kParams, kSlotSeed, "Seed", PARAM_TYPE_INT));
static_assert(frame::entry_is(kParams, kSlotTurbulence, "Turbulance", PARAM_TYPE_FLOAT));
static_assert(frame::entry_is(kParams, kSlotRings, "Rings", PARAM_TYPE_FLOAT));
static_assert(frame::entry_is(kParams, kSlotTilesX, "Tiles X", PARAM_TYPE_INT));
static_assert(frame::entry_is(kParams, kSlotTilesY, "Tiles Y", PARAM_TYPE_INT));
static_assert(frame::osa_row_matches_driver(kParams), "the oversampling driver reads OSA from slot 9");

constexpr frame::DisplaceSlots kDisplaceSlots{kSlotSeed, kSlotTurbulence, kSlotTilesX, kSlotTilesY, 1.0};

}  // namespace

const TextureDescription texture_description = {kDisplayName, kSubtypes[0], std::size(kSubtypes), kParams.size(),
                                              kParams.data()};

float wood_pattern(int subtype, const ParamSlot* /*params*/, float x, float y, float z, Float3* pattern_normal) {
    // Band angle by geometry, in double from the float coordinates.
    const double px = x, py = y, pz = z;
    double a;
    if (subtype == kSubtypeBands) {
        a = ((px + py) + pz) * kAngleScale;
    } else if (subtype == kSubtypeRings) {
        a = std::sqrt(px * px + py * py + pz * pz) * kAngleScale;
    } else {
        a = px * kAngleScale;
    }

    // The band's value (cos a + 1) / 2 and slope -sin a. The normal is the slope; "Bands" and "Rings" put it in all
    // three components (for "Rings" too, whatever the direction of the point from the origin), the other
    // geometries in x alone.
    const frame::RaisedCosine band = frame::raised_cosine(a);
    if (subtype == kSubtypeBands || subtype == kSubtypeRings) {
        *pattern_normal = Float3{band.slope, band.slope, band.slope};
    } else {
        *pattern_normal = Float3{band.slope, 0.0f, 0.0f};
    }
    return band.value;
}

namespace {

// Ring wrap, from the float band value: w = v (R - 0.0001) in double, and its fractional part. The fraction lies in
// [0, 1) for negative w too; only its rounding to float can reach 1. The normal is left as blended.
float ring_wrap(float v, const ParamSlot* params) {
    const double w = static_cast<double>(v) * (static_cast<double>(param_float(params, kSlotRings)) - kRingOffset);
    return static_cast<float>(w - std::floor(w));
}

}  // namespace

float tex_sample(int subtype, const ParamSlot* params, float x, float y, float z, Float3* normal) {
    return ring_wrap(frame::displace_pattern_blend<&wood_pattern>(kDisplaceSlots, subtype, params, x, y, z, normal),
                     params);
}

void tex_samples(int subtype, const ParamSlot* params, const Float3* points, int count, float* values,
                 Float3* normals) {
    frame::displace_pattern_blend_points<&wood_pattern>(kDisplaceSlots, subtype, params, points, count, values,
                                                        normals);
    for (int i = 0; i < count; ++i) values[i] = ring_wrap(values[i], params);
}
