// The noise tables laid out for the lattice's inner loop. Both are derived at compile time from noise_perm and
// noise_grad (noise/noise_tables.cpp), so they cannot drift from them; the noise's own code and tests use them, the
// textures never do.
#pragma once

#include <array>

#include "noise/noise.h"

// A gradient row widened to double (exactly), padded to 32 bytes so that a row never straddles a cache line and
// x and y load as one aligned pair.
struct alignas(32) NoiseGradRow {
    double x, y, z, unused;
};

// noise_perm twice over: indexed by the sum of two values below 256 without reducing it first.
extern const std::array<unsigned char, 2 * kNoisePermSize> noise_perm_twice;

// The gradient row that each hash slot selects: noise_grad[noise_perm[i & 255]] for i = 0..256. Slot 256 repeats
// slot 0, so that the slot after any slot below 256 is the next entry.
extern const std::array<NoiseGradRow, kNoisePermSize + 1> noise_grad_by_slot;
