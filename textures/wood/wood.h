// The wood pattern of the graintex plug-in: cosine bands in one of three geometries, at an already displaced point.
#pragma once

#include "frame/plugin_api.h"

// Sub-type 0 "Bands": planes across the diagonal (1, 1, 1); 1 "Rings": spherical shells around the origin;
// 2 "Vertical", and every other index: planes across the x axis. Returns the band value (cos a + 1) / 2 in [0, 1]
// and writes all three components of `pattern_normal`. Reads nothing from `params`.
float wood_pattern(int subtype, const ParamSlot* params, float x, float y, float z, Float3* pattern_normal);
