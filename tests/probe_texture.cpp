// A test-only texture whose sample reports where it was taken: value = x, normal = (y, z, x + y + z) in float.
// Built as a single-sample and an oversampling module so the tests can check each driver exactly.
#include <iterator>

#include "frame/frame.h"

namespace {
constexpr char kDisplayName[PLUGIN_NAME_SIZE] = "Probe";
constexpr ParamSpec kParams[] = {
    {PARAM_TYPE_INT, "Noise Depth", 2.0f, 0.0f, 6.0f, ""},       {PARAM_TYPE_FLOAT, "Noise Size", 1.0f, 0.0f, 5.0f, ""},
    {PARAM_TYPE_SWITCH, "Hard Noise", 0.0f, 0.0f, 1.0f, ""},     {PARAM_TYPE_SWITCH, "Analytic BumpMp", 1.0f, 0.0f, 1.0f, ""},
    {PARAM_TYPE_SWITCH, "Wrap X", 0.0f, 0.0f, 1.0f, ""},         {PARAM_TYPE_SWITCH, "Wrap Y", 0.0f, 0.0f, 1.0f, ""},
    {PARAM_TYPE_FLOAT, "Unused", 0.0f, 0.0f, 1.0f, ""},          {PARAM_TYPE_FLOAT, "Unused", 0.0f, 0.0f, 1.0f, ""},
    {PARAM_TYPE_FLOAT, "Unused", 0.0f, 0.0f, 1.0f, ""},          {PARAM_TYPE_INT, "OSA", 1.0f, 1.0f, 10.0f, ""},
};
}  // namespace

const TextureDescription texture_description = {kDisplayName, nullptr, 0, std::size(kParams), kParams};

float tex_sample(int, const ParamSlot*, float x, float y, float z, Float3* normal) {
    normal->x = y;
    normal->y = z;
    normal->z = static_cast<float>(static_cast<double>(x) + y + z);
    return x;
}

void tex_samples(int subtype, const ParamSlot* params, const Float3* points, int count, float* values,
                 Float3* normals) {
    for (int i = 0; i < count; ++i)
        values[i] = tex_sample(subtype, params, points[i].x, points[i].y, points[i].z, &normals[i]);
}
