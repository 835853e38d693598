// Woven cloth ("LoomTex"): the weave pattern and the ParamBlock slots it and the evaluation step read.
#pragma once

#include "frame/frame.h"

// The texture's own ParamBlock slots (slots 0 to 5 are the CommonParams, 9 is the driver's "OSA").
inline constexpr int kSlotTurbulence = 6;  // float "Turbulance"
inline constexpr int kSlotWidth = 7;       // float "Width": the full half-width W of a thread, in cell units
inline constexpr int kSlotPattern = 8;     // integer "Pattern": the 3 x 3 weave diagram, bits 0 to 8
inline constexpr int kSlotTiles = 10;      // integer "Tiles": one texture unit spans 1.5 x Tiles cells

// The weave at the already displaced point (x, y); z is ignored. Returns the value and writes all three
// components of `pattern_normal` (z always 0). A non-zero `subtype` gives the flat value b (the horizontal
// thread's half-width) everywhere, with a zero normal.
float weave_pattern(int subtype, const ParamSlot* params, float x, float y, float z, Float3* pattern_normal);

// The same pattern with every sine and cosine from the C library: the plain reading, which weave_pattern gives bit
// for bit (it takes inline ones where that is certain and falls back to this elsewhere).
float weave_pattern_library(int subtype, const ParamSlot* params, float x, float y, float z, Float3* pattern_normal);

// The inline reading's transition half-width W (0.9 - 0.1 cos(6.2832 t)) at an offset |t| <= 1/2 along the thread,
// from its series in t, and in `allowance` how far the plain reading's may lie from it (for the tests).
double weave_transition_half_width(float width, double t, double* allowance);
