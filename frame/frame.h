// The plug-in frame's internal interface: what every texture supplies to the frame, and the helpers it uses.
//
// A plug-in library is the frame (exports and one sample driver), the vector noise and one texture. The texture
// defines `texture_description` and `tex_sample`; the frame does everything else. None of these names is exported:
// the libraries are built with hidden visibility and a version script that keeps exactly the five entry points (on
// Windows, a DLL exports only the five marked dllexport).
#pragma once

#include <cstdint>
#include <cstring>

#include "frame/plugin_api.h"

#include "frame/common_params.h"

// Reads a slot as the integer or float its type code says it holds.
inline int32_t param_int(const ParamSlot* params, int slot) {
    int32_t v;
    std::memcpy(&v, &params[slot], sizeof v);
    return v;
}
inline float param_float(const ParamSlot* params, int slot) {
    float v;
    std::memcpy(&v, &params[slot], sizeof v);
    return v;
}

// A texture's description data, as plugin_getinfo hands it to the host.
struct TextureDescription {
    const char* display_name;   // in a zero-filled PLUGIN_NAME_SIZE array
    const char* subtype_names;  // first of subtype_count zero-filled SUBTYPE_NAME_SIZE fields, or null
    int32_t subtype_count;
    int32_t param_count;
    const ParamSpec* param_table;
};

// Defined by each texture.
extern const TextureDescription texture_description;

// The texture's evaluation step: the value at (x, y, z); writes all three components of `normal`.
float tex_sample(int subtype, const ParamSlot* params, float x, float y, float z, Float3* normal);

// Samples evaluated together by the oversampling driver.
inline constexpr int kSamplesAtOnce = 4;

// Defined by each oversampling texture: tex_sample at `count` points (1 to kSamplesAtOnce), values[i] and normals[i]
// with the bits tex_sample gives at points[i]. Evaluating them together lets their work overlap.
void tex_samples(int subtype, const ParamSlot* params, const Float3* points, int count, float* values,
                 Float3* normals);

// The plug-in's ResultBlock (defined by the frame's exports).
extern float plugin_result_block[RESULT_BLOCK_SLOTS];

// The five exports.
PLUGIN_EXPORT int plugin_tex_getversion(void);
PLUGIN_EXPORT void plugin_getinfo(PluginDescriptor* info);
PLUGIN_EXPORT void plugin_init(void);
PLUGIN_EXPORT void plugin_but_changed(void);
PLUGIN_EXPORT int plugin_tex_doit(int subtype, ParamSlot* params, Float3* point, Float3* dxt, Float3* dyt);
