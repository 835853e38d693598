// Bricks ("MasonTex"): the brick pattern and the ParamBlock slots it and the evaluation step read.
#pragma once

#include "frame/plugin_api.h"

// The texture's own ParamBlock slots (slots 0 to 5 are the common entries, frame/common_params.h).
inline constexpr int kSlotTurbulence = 6;  // float "Turbulance"
inline constexpr int kSlotSpaceWidth = 7;  // float "Space width": half a joint's width, in cell units
inline constexpr int kSlotBevelWidth = 8;  // float "Bevel width"
inline constexpr int kSlotSmoothness = 9;  // float "Smoothness"
inline constexpr int kSlotTilesX = 10;     // integer "Tiles X"
inline constexpr int kSlotTilesY = 11;     // integer "Tiles Y"

// The brick or tile pattern at an already displaced point (px, py); pz is ignored. Returns the value in [0, 1]
// (1 on the flat face, 0 in a joint) and writes all three components of `pattern_normal` (z is always 0).
float brick_pattern(int subtype, const ParamSlot* params, float px, float py, float pz, Float3* pattern_normal);
