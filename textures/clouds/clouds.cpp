// Clouds ("VaporTex"): the fractal vector noise itself. The value is the sum of the noise components, raised by
// 0.5 unless "Hard Noise" is exactly 1; the bump normal is the negated noise vector.
//
// The parameters are the kParams table below; host/presets/vaportex.json says what each does, for users.
#include "textures/clouds/clouds.h"

#include <iterator>

#include "frame/common_params.h"
#include "frame/displace_pattern_blend.h"

namespace {

constexpr char kDisplayName[PLUGIN_NAME_SIZE] = "VaporTex";

// Slots 0 to 5 are the common entries (frame/common_params.h); the texture's own follow from slot 6.
constexpr auto kParams = frame::param_table({
    // type              name                default  min   max   tip
    {PARAM_TYPE_INT,    "Seed",             0.0f,    0.0f, 255.0f, ""},
});
// The slot numbers of the texture's header name these rows.
static_assert(frame::entry_is(kParams, kSlotSeed, "Seed", PARAM_TYPE_INT));

}  // namespace

const TextureDescription texture_description = {kDisplayName, nullptr, 0, kParams.size(), kParams.data()};

float tex_sample(int /*subtype*/, const ParamSlot* params, float x, float y, float z, Float3* normal) {
    const Float3 n = frame::common_noise(params, x, y, z, param_int(params, kSlotSeed));
    normal->x = -n.x;
    normal->y = -n.y;
    normal->z = -n.z;

    // Summed in double in the order z, y, x, and rounded once after the shift. Only exactly 1 counts as hard
    // here, unlike the noise itself, which takes any non-zero switch as on.
    const double sum = static_cast<double>(n.z) + n.y + n.x;
    return static_cast<float>(param_int(params, frame::kSlotHardNoise) == 1 ? sum : sum + 0.5);
}
