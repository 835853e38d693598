// Bricks ("MasonTex"): the brick pattern, exposed for the texture's tests.
#pragma once

#include "frame/plugin_api.h"

// The brick or tile pattern at an already displaced point (px, py); pz is ignored. Returns the value in [0, 1]
// (1 on the flat face, 0 in a joint) and writes all three components of `pattern_normal` (z is always 0).
float brick_pattern(int subtype, const ParamSlot* params, float px, float py, float pz, Float3* pattern_normal);
