// A plain, literal reading of the vector noise, kept as the reference that the production noise must match bit
// for bit. Slow on purpose: one step per line, per-corner weights, no restructuring, and built without
// optimisation. Valid for every input: cells are held in 64 bits, and those beyond 2^62 (and NaN) take cell 0, as
// in the production noise. The production noise may take any other NaN than this one where both give NaN.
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
