// The six ParamSpec entries every texture's table starts with (ParamBlock slots 0 to 5: the noise settings and the
// bump switch), and the builder of a texture's whole table from them and its own entries.
#pragma once

#include <array>
#include <cstddef>

#include "frame/plugin_api.h"

namespace frame {

inline constexpr std::size_t kCommonParamCount = 6;

inline constexpr ParamSpec kCommonParams[kCommonParamCount] = {
    // type              name                default  min   max   tip
    {PARAM_TYPE_INT,    "Noise Depth",      2.0f,    0.0f, 6.0f, ""},
    {PARAM_TYPE_FLOAT,  "Noise Size",       1.0f,    0.0f, 5.0f, ""},
    {PARAM_TYPE_SWITCH, "Hard Noise",       0.0f,    0.0f, 1.0f, ""},
    {PARAM_TYPE_SWITCH, "Analytic BumpMp",  1.0f,    0.0f, 1.0f, "Generate Analytic Bump Map"},
    {PARAM_TYPE_SWITCH, "Wrap X",           0.0f,    0.0f, 1.0f, "Wrap Horizontally"},
    {PARAM_TYPE_SWITCH, "Wrap Y",           0.0f,    0.0f, 1.0f, "Wrap Vertically"},
};

// A texture's whole ParamSpec table, made at compile time: the common entries in slots 0 to 5, then the
// texture's own entries from slot 6 on.
template <std::size_t N>
constexpr std::array<ParamSpec, kCommonParamCount + N> param_table(const ParamSpec (&own)[N]) {
    std::array<ParamSpec, kCommonParamCount + N> table{};
    for (std::size_t i = 0; i < kCommonParamCount; ++i) table[i] = kCommonParams[i];
    for (std::size_t i = 0; i < N; ++i) table[kCommonParamCount + i] = own[i];
    return table;
}

}  // namespace frame
