// Three-component lattice noise with octaves, hard-noise shaping and wrap-around along x and y.
//
// noise_tiled is the one entry point the texture evaluation steps use; noise_octaves and noise_lattice are the
// layers below it, exposed for tests. All three write their result into the caller's `out` (all three components)
// and keep no state: any number of threads may call them at once.
#pragma once

#include "frame/plugin_api.h"

// Permutation of 0..255 used to hash lattice cells; indexed by an integer's low eight bits.
inline constexpr int kNoisePermSize = 256;
extern const unsigned char noise_perm[kNoisePermSize];

// Gradient rows (x, y, z) picked by the hash. Not normalised; every component is a multiple of 1/2048 rounded
// to six decimals, none of them zero.
extern const Float3 noise_grad[kNoisePermSize];

// One octave of lattice noise with cells of edge `size`. A size of 0 gives the zero vector.
void noise_lattice(float size, float x, float y, float z, Float3* out, int seed);

// The amplitude-weighted sum of depth + 1 octaves (cells and amplitudes shrinking by 0.61 per octave), each
// optionally passed through the hard-noise shaping, divided by the sum of the amplitudes.
// A negative depth sums no octave and gives the zero vector.
void noise_octaves(float size, int hard, float x, float y, float z, Float3* out, int depth, int seed);

// noise_octaves with optional wrap-around: with wrap_x (wrap_y) on, the result repeats with period 2 in x (y)
// and is continuous across every odd x (y).
void noise_tiled(float size, int hard, float x, float y, float z, Float3* out, int depth, int wrap_x, int wrap_y,
                 int seed);
