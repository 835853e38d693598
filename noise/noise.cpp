#include "noise/noise.h"

#include <bit>
#include <cmath>
#include <cstdint>

namespace {

// Octave factor: each octave's cells and amplitude are 0.61 times the previous one's (not 0.618, not 0.5).
constexpr double kOctaveFactor = 0.61;

// Low eight bits of a floored lattice coordinate. The hash only ever uses a cell index modulo 256, so this is exact
// for every finite value: beyond 2^62 every float is a multiple of 256. NaN and the infinities get cell 0 (their
// fractions are NaN, so the result is NaN whatever cell they hash to).
inline uint32_t cell_bits(double floored) {
    if (floored >= -0x1p62 && floored < 0x1p62) return static_cast<uint32_t>(static_cast<int64_t>(floored) & 255);
    return 0;
}

inline uint32_t perm(uint32_t i) { return noise_perm[i & 255u]; }

// Falloff weights of the near corner (t = f in [0, 1)) and the far corner (t = f - 1), evaluated as written:
// 1 - 3t^2 + 2|t|^3. They sum to 1 for every f.
inline double falloff_near(double t) { return 1.0 - 3.0 * t * t + 2.0 * t * t * t; }
inline double falloff_far(double t) { return 1.0 - 3.0 * t * t - 2.0 * t * t * t; }

// The remapped coordinate of the wrap-around: 2 (h - floor h) - 1 with h = (v + 1) / 2, in [-1, 1).
inline float wrap_coordinate(float v) {
    const double h = (static_cast<double>(v) + 1.0) * 0.5;
    return static_cast<float>(2.0 * (h - std::floor(h)) - 1.0);
}

// Smoothstep blend weight t^2 (3 - 2t).
inline double smoothstep(double t) { return t * t * (3.0 - 2.0 * t); }

// out = sa * a + sb * b, component by component, each stored as a float.
inline void blend(Float3* out, double sa, const Float3& a, double sb, const Float3& b) {
    out->x = static_cast<float>(sa * a.x + sb * b.x);
    out->y = static_cast<float>(sa * a.y + sb * b.y);
    out->z = static_cast<float>(sa * a.z + sb * b.z);
}

inline bool same_bits(float a, float b) { return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b); }

// Adds amplitude * v to out and amplitude to the amplitude sum `count` more times, stopping early once a round of
// additions leaves all four sums unchanged, bit for bit (from then on every round does; NaN sums included).
void replay_octave(Float3* out, float* amplitude_sum, float amplitude, const Float3& v, int64_t count) {
    const double a = amplitude;
    for (; count > 0; --count) {
        const Float3 next{static_cast<float>(out->x + a * v.x), static_cast<float>(out->y + a * v.y),
                          static_cast<float>(out->z + a * v.z)};
        const float next_sum = static_cast<float>(*amplitude_sum + a);
        if (same_bits(next.x, out->x) && same_bits(next.y, out->y) && same_bits(next.z, out->z) &&
            same_bits(next_sum, *amplitude_sum))
            return;
        *out = next;
        *amplitude_sum = next_sum;
    }
}

}  // namespace

void noise_lattice(float size, float x, float y, float z, Float3* out, int seed) {
    *out = Float3{0.0f, 0.0f, 0.0f};
    if (size == 0.0f) return;

    // Scale the point into the lattice; the offset of 1 comes before the division on every axis.
    const float sx = static_cast<float>((static_cast<double>(x) + 1.0) / size);
    const float sy = static_cast<float>((static_cast<double>(y) + 1.0) / size);
    const float sz = static_cast<float>((static_cast<double>(z) + 1.0) / size);

    // Cell (floor, not truncation) and the fractions within it, stored as floats.
    const double flx = std::floor(sx), fly = std::floor(sy), flz = std::floor(sz);
    const uint32_t ix = cell_bits(flx), iy = cell_bits(fly), iz = cell_bits(flz);
    const float fx = static_cast<float>(sx - flx);
    const float fy = static_cast<float>(sy - fly);
    const float fz = static_cast<float>(sz - flz);

    // Hash the cell. Unsigned sums keep the low eight bits of the signed ones without overflow; the seed enters
    // in the last stage only.
    const uint32_t a = perm(ix), b = perm(ix + 1u);
    const uint32_t rows[2][2] = {{perm(a + iy), perm(a + iy + 1u)}, {perm(b + iy), perm(b + iy + 1u)}};
    const uint32_t zs = iz + static_cast<uint32_t>(seed);

    // Corner offsets and per-axis falloff weights (double precision; only the fractions are floats).
    const double dx[2] = {fx, fx - 1.0}, dy[2] = {fy, fy - 1.0}, dz[2] = {fz, fz - 1.0};
    const double wx[2] = {falloff_near(dx[0]), falloff_far(dx[1])};
    const double wy[2] = {falloff_near(dy[0]), falloff_far(dy[1])};
    const double wz[2] = {falloff_near(dz[0]), falloff_far(dz[1])};

    // Eight corners, k fastest; each component takes its gradient component times the offset on the same axis,
    // added to the running float sum.
    for (int i = 0; i < 2; ++i) {
        for (int j = 0; j < 2; ++j) {
            for (uint32_t k = 0; k < 2; ++k) {
                const Float3& g = noise_grad[perm(zs + k + rows[i][j])];
                const double w = wx[i] * wy[j] * wz[k];
                out->x = static_cast<float>(out->x + w * g.x * dx[i]);
                out->y = static_cast<float>(out->y + w * g.y * dy[j]);
                out->z = static_cast<float>(out->z + w * g.z * dz[k]);
            }
        }
    }
}

void noise_octaves(float size, int hard, float x, float y, float z, Float3* out, int depth, int seed) {
    *out = Float3{0.0f, 0.0f, 0.0f};
    // A negative depth sums nothing; 0 / 0 has no meaning, so the result stays the zero vector.
    if (depth < 0) return;

    float amplitude = 1.0f;
    float amplitude_sum = 0.0f;
    for (int64_t octave = 0; octave <= depth; ++octave) {
        Float3 v;
        noise_lattice(static_cast<float>(static_cast<double>(size) * amplitude), x, y, z, &v, seed);

        if (hard) {
            // Fold the octave like an absolute value of its scalar noise s: multiply by sign(s) (|s| + 2).
            const double s = static_cast<double>(v.x) + v.y + v.z;
            const double factor = s >= 0.0 ? s + 2.0 : s - 2.0;
            // Stored as floats before they are weighted and summed.
            v.x = static_cast<float>(v.x * factor);
            v.y = static_cast<float>(v.y * factor);
            v.z = static_cast<float>(v.z * factor);
        }

        out->x = static_cast<float>(out->x + static_cast<double>(amplitude) * v.x);
        out->y = static_cast<float>(out->y + static_cast<double>(amplitude) * v.y);
        out->z = static_cast<float>(out->z + static_cast<double>(amplitude) * v.z);

        amplitude_sum = static_cast<float>(static_cast<double>(amplitude_sum) + amplitude);
        const float next = static_cast<float>(amplitude * kOctaveFactor);
        if (next == amplitude) {
            // The amplitude has reached its fixed point, the smallest subnormal (0.61 times it rounds back to
            // itself), after about 230 octaves. Every further octave repeats this one exactly, so only its sums
            // are replayed, and only until they stop changing: a huge depth ends in bounded time with the bits
            // the full loop would give.
            replay_octave(out, &amplitude_sum, amplitude, v, depth - octave);
            break;
        }
        amplitude = next;
    }

    out->x = static_cast<float>(static_cast<double>(out->x) / amplitude_sum);
    out->y = static_cast<float>(static_cast<double>(out->y) / amplitude_sum);
    out->z = static_cast<float>(static_cast<double>(out->z) / amplitude_sum);
}

void noise_tiled(float size, int hard, float x, float y, float z, Float3* out, int depth, int wrap_x, int wrap_y,
                 int seed) {
    const float xw = wrap_x ? wrap_coordinate(x) : x;
    const float yw = wrap_y ? wrap_coordinate(y) : y;

    noise_octaves(size, hard, xw, yw, z, out, depth, seed);

    // Blend with the evaluation one period to the left, so that the result at x' -> 1 meets the one at x' = -1.
    const float xl = static_cast<float>(xw - 2.0);
    const double sx0 = smoothstep((1.0 - xw) / 2.0), sx1 = smoothstep((1.0 + xw) / 2.0);
    if (wrap_x) {
        Float3 v;
        noise_octaves(size, hard, xl, yw, z, &v, depth, seed);
        blend(out, sx0, *out, sx1, v);
    }

    if (wrap_y) {
        const float yl = static_cast<float>(yw - 2.0);
        Float3 u;
        noise_octaves(size, hard, xw, yl, z, &u, depth, seed);
        if (wrap_x) {
            Float3 v;
            noise_octaves(size, hard, xl, yl, z, &v, depth, seed);
            blend(&u, sx0, u, sx1, v);
        }
        const double sy0 = smoothstep((1.0 - yw) / 2.0), sy1 = smoothstep((1.0 + yw) / 2.0);
        blend(out, sy0, *out, sy1, u);
    }
}
