// Marble ("VeinTex"): parallel bands of value 1 across the diagonal (1, 1, 1), separated by raised-cosine veins.
#pragma once

#include "frame/frame.h"

// The marble pattern at an already displaced point. Reads "Sharpness" (slot 8) only and ignores the sub-type.
// Returns the value, in [0, 1] for every finite point and finite Sharpness, and writes all three
// components of `pattern_normal` (always three equal components).
float marble_pattern(int subtype, const ParamSlot* params, float x, float y, float z, Float3* pattern_normal);
