/*
 * Computes a three-component lattice noise, sums octaves of it, and can make it tile. lattice
 * hashes the eight corners of the cell around a point through noise_perm, takes a noise_grad
 * vector for each corner and weights it with falloff. octaves sums depth + 1 lattice calls with a
 * shrinking cell and amplitude, then normalizes the sum. tiled blends several octaves samples so
 * the result repeats along x, y or both. The public functions unpack NoiseSettings into these
 * helpers and keep no state between calls.
 */
#include "noise/reference/reference_noise.h"

#include <cmath>
#include <cstdint>

#include "noise/noise_tables.h"

namespace reference {

namespace {

void lattice(float size, float x, float y, float z, Float3* out, int seed);

// Weight 1 - 3t^2 + 2|t|^3, which is symmetric in sign, 1 at t = 0 and 0 at |t| = 1; t = 0.5 gives
// 1 - 0.75 + 0.25 = 0.5. lattice only passes offsets within [-1, 1].
double falloff(double t) {
    if (t >= 0) return 1.0 - 3.0 * t * t + 2.0 * t * t * t;
    return 1.0 - 3.0 * t * t - 2.0 * t * t * t;
}

// The cell index, the floor of a scaled coordinate, held in 64 bits: deep octaves scale a coordinate far beyond
// the int range, where converting it to int would be undefined. Exact below 2^62 in magnitude; larger floats are
// multiples of 256, whose low eight bits are 0, and NaN and the infinities take cell 0 (their fractions are NaN).
int64_t cell(float v) {
    const double f = std::floor(static_cast<double>(v));
    return (f > -0x1p62 && f < 0x1p62) ? static_cast<int64_t>(f) : 0;
}

// The fraction v - floor(v), from the floor itself so that it is also right beyond 2^62; 0 for an infinite v (the
// limit of the large values, where every fraction is 0), NaN for NaN.
float fraction(float v) {
    if (std::isinf(v)) return 0.0f;
    return static_cast<float>(static_cast<double>(v) - std::floor(static_cast<double>(v)));
}

// Wraps any cell index to 0..255 by its low eight bits, so -1 maps to 255 and the tables repeat
// every 256 cells.
int low8(int64_t n) { return static_cast<int>(n & 255); }

// Smoothstep 3t^2 - 2t^3. Because smooth(t) + smooth(1 - t) = 1, the paired blend weights in tiled
// always sum to one.
double smooth(double t) { return t * t * (3.0 - 2.0 * t); }

template <bool kRoundShaped>
void octaves(float size, int hard, float x, float y, float z, Float3* out, int depth, int seed) {
    out->x = 0.0f;
    out->y = 0.0f;
    out->z = 0.0f;
    if (depth < 0) return;
    float a = 1.0f;
    float total = 0.0f;
    for (int i = 0; i <= depth; ++i) {
        Float3 v;
        const float cell = static_cast<float>(static_cast<double>(size) * static_cast<double>(a));
        lattice(cell, x, y, z, &v, seed);
        double vx = v.x, vy = v.y, vz = v.z;
        // Hard shaping scales the vector by its component sum pushed 2 away from zero: a sum of
        // 0.3 gives a factor of 2.3 and -0.3 gives -2.3, so the factor's magnitude is at least 2.
        if (hard) {
            const double s = static_cast<double>(v.x) + static_cast<double>(v.y) + static_cast<double>(v.z);
            double factor;
            if (s >= 0) factor = s + 2.0;
            else factor = s - 2.0;
            vx = static_cast<double>(v.x) * factor;
            vy = static_cast<double>(v.y) * factor;
            vz = static_cast<double>(v.z) * factor;
            // Only this variant rounds the shaped values to float before weighting; with
            // kRoundShaped false they stay in double.
            if (kRoundShaped) {
                vx = static_cast<float>(vx);
                vy = static_cast<float>(vy);
                vz = static_cast<float>(vz);
            }
        }
        out->x = static_cast<float>(static_cast<double>(out->x) + static_cast<double>(a) * vx);
        out->y = static_cast<float>(static_cast<double>(out->y) + static_cast<double>(a) * vy);
        out->z = static_cast<float>(static_cast<double>(out->z) + static_cast<double>(a) * vz);
        total = static_cast<float>(static_cast<double>(total) + static_cast<double>(a));
        a = static_cast<float>(static_cast<double>(a) * 0.61);
    }
    out->x = static_cast<float>(static_cast<double>(out->x) / static_cast<double>(total));
    out->y = static_cast<float>(static_cast<double>(out->y) / static_cast<double>(total));
    out->z = static_cast<float>(static_cast<double>(out->z) / static_cast<double>(total));
}

void lattice(float size, float x, float y, float z, Float3* out, int seed) {
    out->x = 0.0f;
    out->y = 0.0f;
    out->z = 0.0f;
    // A zero cell size returns the zero vector instead of dividing by zero.
    if (size == 0.0f) return;
    // Shifting by 1 before scaling puts x = -1 on a cell boundary for any size.
    const float X = static_cast<float>((static_cast<double>(x) + 1.0) / static_cast<double>(size));
    const float Y = static_cast<float>((static_cast<double>(y) + 1.0) / static_cast<double>(size));
    const float Z = static_cast<float>((static_cast<double>(z) + 1.0) / static_cast<double>(size));
    const int64_t ix = cell(X);
    const int64_t iy = cell(Y);
    const int64_t iz = cell(Z);
    const float fx = fraction(X);
    const float fy = fraction(Y);
    const float fz = fraction(Z);

    // x selects A or B, and y combined with that selects one of four column hashes; the z index
    // and the seed are added per corner below.
    const int A = noise_perm[low8(ix)];
    const int B = noise_perm[low8(ix + 1)];
    const int AA = noise_perm[low8(A + iy)];
    const int AB = noise_perm[low8(A + iy + 1)];
    const int BA = noise_perm[low8(B + iy)];
    const int BB = noise_perm[low8(B + iy + 1)];

    for (int i = 0; i < 2; ++i) {
        for (int j = 0; j < 2; ++j) {
            for (int k = 0; k < 2; ++k) {
                int C;
                if (i == 0 && j == 0) C = AA;
                else if (i == 0 && j == 1) C = AB;
                else if (i == 1 && j == 0) C = BA;
                else C = BB;
                // The seed enters only here and only through its low eight bits, so seeds that
                // differ by 256 give identical noise.
                const int h = noise_perm[low8(iz + k + C + seed)];
                const double dx = static_cast<double>(fx) - i;
                const double dy = static_cast<double>(fy) - j;
                const double dz = static_cast<double>(fz) - k;
                const double w = falloff(dx) * falloff(dy) * falloff(dz);
                const Float3 g = noise_grad[h];
                // Each output component multiplies one gradient component by the matching offset
                // rather than taking a dot product, so the three components are independent
                // weighted sums.
                out->x = static_cast<float>(static_cast<double>(out->x) + w * static_cast<double>(g.x) * dx);
                out->y = static_cast<float>(static_cast<double>(out->y) + w * static_cast<double>(g.y) * dy);
                out->z = static_cast<float>(static_cast<double>(out->z) + w * static_cast<double>(g.z) * dz);
            }
        }
    }
}

// Repeats the noise with period 2 along each wrapped axis. A wrapped coordinate is first folded
// into [-1, 1): for example x = 1.5 gives h = 1.25 and xw = -0.5.
void tiled(float size, int hard, float x, float y, float z, Float3* out, int depth, int wrap_x, int wrap_y,
           int seed) {
    float xw = x, yw = y;
    if (wrap_x) {
        const double h = (static_cast<double>(x) + 1.0) * 0.5;
        xw = static_cast<float>(2.0 * (h - std::floor(h)) - 1.0);
    }
    if (wrap_y) {
        const double h = (static_cast<double>(y) + 1.0) * 0.5;
        yw = static_cast<float>(2.0 * (h - std::floor(h)) - 1.0);
    }
    octaves<true>(size, hard, xw, yw, z, out, depth, seed);
    if (wrap_x) {
        Float3 v;
        octaves<true>(size, hard, static_cast<float>(static_cast<double>(xw) - 2.0), yw, z, &v, depth, seed);
        // Blends with the sample one period to the left. At xw = -1 the weights are 1 and 0. As xw
        // nears 1 they near 0 and 1, which picks the sample at xw - 2 = -1, so both edges match.
        const double s0 = smooth((1.0 - xw) / 2.0), s1 = smooth((1.0 + xw) / 2.0);
        out->x = static_cast<float>(s0 * out->x + s1 * v.x);
        out->y = static_cast<float>(s0 * out->y + s1 * v.y);
        out->z = static_cast<float>(s0 * out->z + s1 * v.z);
    }
    // With both wraps, the shifted-y sample is first blended along x itself, for four octaves
    // calls in total. The y blend then combines it with the already x-blended out. z is never
    // wrapped.
    if (wrap_y) {
        Float3 u;
        const float yl = static_cast<float>(static_cast<double>(yw) - 2.0);
        octaves<true>(size, hard, xw, yl, z, &u, depth, seed);
        if (wrap_x) {
            Float3 v;
            octaves<true>(size, hard, static_cast<float>(static_cast<double>(xw) - 2.0), yl, z, &v, depth, seed);
            const double s0 = smooth((1.0 - xw) / 2.0), s1 = smooth((1.0 + xw) / 2.0);
            u.x = static_cast<float>(s0 * u.x + s1 * v.x);
            u.y = static_cast<float>(s0 * u.y + s1 * v.y);
            u.z = static_cast<float>(s0 * u.z + s1 * v.z);
        }
        const double s0 = smooth((1.0 - yw) / 2.0), s1 = smooth((1.0 + yw) / 2.0);
        out->x = static_cast<float>(s0 * out->x + s1 * u.x);
        out->y = static_cast<float>(s0 * out->y + s1 * u.y);
        out->z = static_cast<float>(s0 * out->z + s1 * u.z);
    }
}

}  // namespace

// A single lattice sample with no octaves, shaping or wrapping.
Float3 noise_lattice(float size, int seed, float x, float y, float z) {
    Float3 out;
    lattice(size, x, y, z, &out, seed);
    return out;
}

Float3 noise_octaves(const NoiseSettings& s, float x, float y, float z) {
    Float3 out;
    octaves<true>(s.size, s.hard, x, y, z, &out, s.depth, s.seed);
    return out;
}

// Matches noise_octaves except that hard shaping is not rounded to float, so results can differ in
// the last bits.
Float3 noise_octaves_unrounded_shaping(const NoiseSettings& s, float x, float y, float z) {
    Float3 out;
    octaves<false>(s.size, s.hard, x, y, z, &out, s.depth, s.seed);
    return out;
}

Float3 noise_tiled(const NoiseSettings& s, float x, float y, float z) {
    Float3 out;
    tiled(s.size, s.hard, x, y, z, &out, s.depth, s.wrap_x, s.wrap_y, s.seed);
    return out;
}

}  // namespace reference
