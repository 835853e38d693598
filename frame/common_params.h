// The six ParamSpec entries every texture's table starts with (ParamBlock slots 0 to 5: the noise settings and the
// bump switch), their slot numbers, and the builder of a texture's whole table from them and its own entries.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "frame/plugin_api.h"

namespace frame {

// ParamBlock slots shared by every texture, each beside its entry below.
inline constexpr int kSlotNoiseDepth = 0;
inline constexpr int kSlotNoiseSize = 1;
inline constexpr int kSlotHardNoise = 2;
inline constexpr int kSlotAnalyticBump = 3;
inline constexpr int kSlotWrapX = 4;
inline constexpr int kSlotWrapY = 5;
inline constexpr std::size_t kCommonParamCount = 6;

// The slot the oversampling driver reads its sample count from. Each oversampling texture asserts that its "OSA"
// entry sits in this slot (expect_osa_slot below).
inline constexpr int kSlotOsa = 9;

inline constexpr ParamSpec kCommonParams[kCommonParamCount] = {
    // type              name                default  min   max   tip
    {PARAM_TYPE_INT,    "Noise Depth",      2.0f,    0.0f, 6.0f, ""},
    {PARAM_TYPE_FLOAT,  "Noise Size",       1.0f,    0.0f, 5.0f, ""},
    {PARAM_TYPE_SWITCH, "Hard Noise",       0.0f,    0.0f, 1.0f, ""},
    {PARAM_TYPE_SWITCH, "Analytic BumpMp",  1.0f,    0.0f, 1.0f, "Generate Analytic Bump Map"},
    {PARAM_TYPE_SWITCH, "Wrap X",           0.0f,    0.0f, 1.0f, "Wrap Horizontally"},
    {PARAM_TYPE_SWITCH, "Wrap Y",           0.0f,    0.0f, 1.0f, "Wrap Vertically"},
};

// True when entry `slot` of `table` has the given name and type code (for static_asserts tying slot numbers to
// table rows).
template <std::size_t N>
constexpr bool entry_is(const ParamSpec (&table)[N], int slot, std::string_view name, uint32_t type_code) {
    return slot >= 0 && static_cast<std::size_t>(slot) < N && table[slot].type_code == type_code &&
           std::string_view(table[slot].param_name) == name;
}
template <std::size_t N>
constexpr bool entry_is(const std::array<ParamSpec, N>& table, int slot, std::string_view name, uint32_t type_code) {
    return slot >= 0 && static_cast<std::size_t>(slot) < N && table[static_cast<std::size_t>(slot)].type_code == type_code &&
           std::string_view(table[static_cast<std::size_t>(slot)].param_name) == name;
}

static_assert(entry_is(kCommonParams, kSlotNoiseDepth, "Noise Depth", PARAM_TYPE_INT));
static_assert(entry_is(kCommonParams, kSlotNoiseSize, "Noise Size", PARAM_TYPE_FLOAT));
static_assert(entry_is(kCommonParams, kSlotHardNoise, "Hard Noise", PARAM_TYPE_SWITCH));
static_assert(entry_is(kCommonParams, kSlotAnalyticBump, "Analytic BumpMp", PARAM_TYPE_SWITCH));
static_assert(entry_is(kCommonParams, kSlotWrapX, "Wrap X", PARAM_TYPE_SWITCH));
static_assert(entry_is(kCommonParams, kSlotWrapY, "Wrap Y", PARAM_TYPE_SWITCH));
static_assert(kSlotWrapY + 1 == kCommonParamCount);

// A texture's whole ParamSpec table, made at compile time: the common entries in slots 0 to 5, then the
// texture's own entries from slot 6 on.
template <std::size_t N>
constexpr std::array<ParamSpec, kCommonParamCount + N> param_table(const ParamSpec (&own)[N]) {
    std::array<ParamSpec, kCommonParamCount + N> table{};
    for (std::size_t i = 0; i < kCommonParamCount; ++i) table[i] = kCommonParams[i];
    for (std::size_t i = 0; i < N; ++i) table[kCommonParamCount + i] = own[i];
    return table;
}

// True when an oversampling texture's table has its "OSA" entry in the slot the oversampling driver reads.
template <std::size_t N>
constexpr bool osa_row_matches_driver(const std::array<ParamSpec, N>& table) {
    return entry_is(table, kSlotOsa, "OSA", PARAM_TYPE_INT);
}

}  // namespace frame
