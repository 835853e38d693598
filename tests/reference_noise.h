// A plain, literal reading of the vector noise, kept as the reference that the production noise must match bit
// for bit. Slow on purpose: one step per line, per-corner weights, no restructuring. Valid for coordinates whose
// scaled cells fit in an int (the tests keep to those).
#pragma once

#include "frame/plugin_api.h"

namespace reference {

void noise_lattice(float size, float x, float y, float z, Float3* out, int seed);
void noise_octaves(float size, int hard, float x, float y, float z, Float3* out, int depth, int seed);
void noise_tiled(float size, int hard, float x, float y, float z, Float3* out, int depth, int wrap_x, int wrap_y,
                 int seed);

// The octave sum read the wrong way: the hard-shaped components are weighted without being stored as floats
// first. Used only to show that a test input separates the two readings.
void noise_octaves_unrounded_shaping(float size, int hard, float x, float y, float z, Float3* out, int depth,
                                     int seed);

}  // namespace reference
