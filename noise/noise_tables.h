// The noise's constant tables (noise/noise_tables.cpp): the lattice hash permutation and the gradient rows, and
// the layouts of both that the lattice's inner loop reads. The layouts are derived at compile time from the first
// two, so they cannot drift from them; the noise's own code, its reference and its tests use these, the textures
// never do.
#pragma once

#include <array>

#include "base/float3.h"

// Permutation of 0..255 used to hash lattice cells; indexed by an integer's low eight bits.
inline constexpr int kNoisePermSize = 256;
extern const unsigned char noise_perm[kNoisePermSize];

// Gradient rows (x, y, z) picked by the hash. Not normalised; every component is a multiple of 1/2048 rounded
// to six decimals, none of them zero.
extern const Float3 noise_grad[kNoisePermSize];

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
