// A plain, literal reading of the vector noise, kept as the reference that the production noise must match bit
// for bit. Slow on purpose: one step per line, per-corner weights, no restructuring, and built without
// optimisation. Valid for every input: cells are held in 64 bits, and those beyond 2^62 (and NaN) take cell 0, as
// in the production noise. The production noise may take any other NaN than this one where both give NaN.
#pragma once

#include "noise/noise.h"

namespace reference {

// The same entries as noise/noise.h, with the same settings record.
Float3 noise_lattice(float size, int seed, float x, float y, float z);
Float3 noise_octaves(const NoiseSettings& settings, float x, float y, float z);
Float3 noise_tiled(const NoiseSettings& settings, float x, float y, float z);

// The octave sum read the wrong way: the hard-shaped components are weighted without being stored as floats
// first. Used only to show that a test input separates the two readings.
Float3 noise_octaves_unrounded_shaping(const NoiseSettings& settings, float x, float y, float z);

}  // namespace reference
