// The plug-in frame's internal interface: what every texture supplies to the frame, and the helpers it uses.
//
// A plug-in library is the frame (exports and one sample driver), the vector noise and one texture. The texture
// defines `plugin_description` and `tex_sample`; the frame does everything else. None of these names is exported:
// the libraries are built with hidden visibility and a version script that keeps exactly the five entry points.
#pragma once

#include <cstdint>
#include <cstring>

#include "frame/plugin_api.h"

// ParamBlock slots shared by every texture (the CommonParams).
inline constexpr int kSlotNoiseDepth = 0;
inline constexpr int kSlotNoiseSize = 1;
inline constexpr int kSlotHardNoise = 2;
inline constexpr int kSlotAnalyticBump = 3;
inline constexpr int kSlotWrapX = 4;
inline constexpr int kSlotWrapY = 5;
// The sample count of the oversampling libraries.
inline constexpr int kSlotOsa = 9;

// Reads a slot as the integer or float its type code says it holds.
inline int32_t param_int(const ParamBlock* params, int slot) {
    int32_t v;
    std::memcpy(&v, &params[slot], sizeof v);
    return v;
}
inline float param_float(const ParamBlock* params, int slot) {
    float v;
    std::memcpy(&v, &params[slot], sizeof v);
    return v;
}

// A texture's description data, as plugin_getinfo hands it to the host.
struct PluginDescription {
    const char* display_name;   // in a zero-filled PLUGIN_NAME_SIZE array
    const char* subtype_names;  // first of subtype_count zero-filled SUBTYPE_NAME_SIZE fields, or null
    int32_t subtype_count;
    int32_t param_count;
    const ParamSpec* param_table;
};

// Defined by each texture.
extern const PluginDescription plugin_description;

// The texture's evaluation step: the value at (x, y, z); writes all three components of `normal`.
float tex_sample(int subtype, const ParamBlock* params, float x, float y, float z, Float3* normal);

// The plug-in's ResultBlock (defined by the frame's exports).
extern float plugin_result_block[RESULT_BLOCK_SLOTS];

extern "C" {
int plugin_tex_getversion(void);
void plugin_getinfo(PluginDescriptor* info);
void plugin_init(void);
void plugin_but_changed(void);
int plugin_tex_doit(int subtype, ParamBlock* params, Float3* point, Float3* dxt, Float3* dyt);
}
