// Marble ("VeinTex"): parallel bands of value 1 across the diagonal (1, 1, 1), separated by raised-cosine veins.
#pragma once

#include "frame/frame.h"

// The texture's own ParamBlock slots (slots 0 to 5 are the common entries, frame/common_params.h).
inline constexpr int kSlotSeed = 6;         // integer "Seed"
inline constexpr int kSlotTurbulence = 7;   // float "Turbulance"
inline constexpr int kSlotSharpness = 8;    // float "Sharpness"
inline constexpr int kSlotBlank = 9;        // the spacer entry; described to the host, never read
inline constexpr int kSlotTilesX = 10;      // integer "Tiles X"
inline constexpr int kSlotTilesY = 11;      // integer "Tiles Y"

// The marble pattern at an already displaced point. Reads "Sharpness" (slot 8) only and ignores the sub-type.
// Returns the value, in [0, 1] for every finite point and finite Sharpness, and writes all three
// components of `pattern_normal` (always three equal components).
float marble_pattern(int subtype, const ParamSlot* params, float x, float y, float z, Float3* pattern_normal);
