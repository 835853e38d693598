// The wood pattern of the graintex plug-in (cosine bands in one of three geometries, at an already displaced point)
// and the ParamBlock slots it and the evaluation step read.
#pragma once

#include "frame/plugin_api.h"

// The texture's own ParamBlock slots (slots 0 to 5 are the common entries, frame/common_params.h; slot 9 "OSA" is
// read by the oversampling driver, frame::kSlotOsa, never by the texture).
inline constexpr int kSlotSeed = 6;         // integer "Seed"
inline constexpr int kSlotTurbulence = 7;   // float "Turbulance"
inline constexpr int kSlotRings = 8;        // float "Rings"
inline constexpr int kSlotTilesX = 10;      // integer "Tiles X"
inline constexpr int kSlotTilesY = 11;      // integer "Tiles Y"

// Sub-type 0 "Bands": planes across the diagonal (1, 1, 1); 1 "Rings": spherical shells around the origin;
// 2 "Vertical", and every other index: planes across the x axis. Returns the band value (cos a + 1) / 2 in [0, 1]
// and writes all three components of `pattern_normal`. Reads nothing from `params`.
float wood_pattern(int subtype, const ParamSlot* params, float x, float y, float z, Float3* pattern_normal);
