// Three-component lattice noise with octaves, hard-noise shaping and wrap-around along x and y.
//
// noise_tiled is the one entry point the texture evaluation steps use; noise_octaves and noise_lattice are the
// layers below it, exposed for tests. All three return the whole vector and keep no state: any number of threads
// may call them at once. noise/reference/ holds the plain reading of the same definition that they match bit for
// bit; noise/noise_tables.h the tables.
#pragma once

#include "base/float3.h"

// What picks one noise field: the values of the six common parameters (and a texture's seed).
struct NoiseSettings {
    float size = 1.0f;  // "Noise Size": edge of the first octave's cells; 0 gives the zero vector
    int hard = 0;       // "Hard Noise": non-zero shapes every octave by (v.x + v.y + v.z +- 2) before it is summed
    int depth = 0;      // "Noise Depth": octaves after the first; a negative depth sums none (the zero vector)
    int wrap_x = 0;     // "Wrap X": non-zero repeats the noise with period 2 in x, continuous across every odd x
    int wrap_y = 0;     // "Wrap Y": the same in y
    int seed = 0;       // added to the lattice hash
};

// The out-of-line calls behind the entries below: the settings field by field, then the point. (A record passed to
// an out-of-line call costs about a dozen instructions per call, 1 % of a plug-in call, in stores and loads; these
// inline entries cost nothing.) The vector comes back as (x, y, z, 0) in one vector register: a result written
// through a pointer is stored and loaded again by the caller, and that store-to-load round trip lies on the path
// every texture call waits for (a Float3 returned by value is no better: the compiler assembles its (x, y) half in
// memory).
using NoiseVec4 = float __attribute__((vector_size(16)));
namespace noise_call {
NoiseVec4 tiled(float size, int hard, int depth, int wrap_x, int wrap_y, int seed, float x, float y, float z);
NoiseVec4 octaves(float size, int hard, int depth, int seed, float x, float y, float z);
NoiseVec4 lattice(float size, int seed, float x, float y, float z);
void tiled_points(float size, int hard, int depth, int wrap_x, int wrap_y, int seed, const Float3* points, int count,
                  Float3* out);
}  // namespace noise_call

inline Float3 noise_float3(NoiseVec4 v) { return Float3{v[0], v[1], v[2]}; }

// The noise at (x, y, z): the octave sum, with the wraps the settings ask for.
inline Float3 noise_tiled(const NoiseSettings& s, float x, float y, float z) {
    return noise_float3(noise_call::tiled(s.size, s.hard, s.depth, s.wrap_x, s.wrap_y, s.seed, x, y, z));
}

// Most points noise_tiled_points takes in one call.
inline constexpr int kNoisePointsAtOnce = 4;

// noise_tiled at `count` points (1 to kNoisePointsAtOnce), written to out[0 .. count - 1], each with the bits
// noise_tiled gives at that point. Without a wrap the points are evaluated side by side, so that their chains of
// rounded sums overlap: several points cost far less than as many calls.
inline void noise_tiled_points(const NoiseSettings& s, const Float3* points, int count, Float3* out) {
    noise_call::tiled_points(s.size, s.hard, s.depth, s.wrap_x, s.wrap_y, s.seed, points, count, out);
}

// The amplitude-weighted sum of depth + 1 octaves (cells and amplitudes shrinking by 0.61 per octave), each
// optionally passed through the hard-noise shaping, divided by the sum of the amplitudes. Ignores the wraps.
inline Float3 noise_octaves(const NoiseSettings& s, float x, float y, float z) {
    return noise_float3(noise_call::octaves(s.size, s.hard, s.depth, s.seed, x, y, z));
}

// One octave of lattice noise with cells of edge `size`. A size of 0 gives the zero vector.
inline Float3 noise_lattice(float size, int seed, float x, float y, float z) {
    return noise_float3(noise_call::lattice(size, seed, x, y, z));
}
