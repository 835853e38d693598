// The vector noise's entry points. They must give the bits of noise/reference/reference_noise.cpp, the plain
// literal reading of the same definition, for every input (NoiseReference.* checks a million of them, the digests
// every build).
//
// Map: the arithmetic lives in noise/noise_kernel.h, compiled once per instruction set (noise/noise_kernels.h);
// this file chooses the form once (noise_active_kernel), sends one point at a depth below 4 to the kernel's own
// function for that depth (one_point), and blends the wrap evaluations (noise_tiled), which the kernel sums side
// by side in one call. Every form gives the same bits, so the choice changes speed only.
#include "noise/noise.h"

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "noise/noise_kernels.h"

// ---- Kernel forms ------------------------------------------------------------------------------------------------

const NoiseKernel* noise_kernel_named(std::string_view name) {
#if NOISE_BUILDS_PORTABLE
    if (name == noise_kernel_portable.name) return &noise_kernel_portable;
#endif
#if NOISE_BUILDS_SSE2
    if (name == noise_kernel_sse2.name) return &noise_kernel_sse2;
#endif
#if NOISE_BUILDS_AVX2
    if (name == noise_kernel_avx2.name) {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") ? &noise_kernel_avx2 : nullptr;
    }
#endif
    return nullptr;
}

const NoiseKernel& noise_fastest_kernel() {
    for (const char* name : {"avx2", "sse2", "portable"})
        if (const NoiseKernel* k = noise_kernel_named(name)) return *k;
    // Only a build of the AVX2 form alone (NOISE_ONLY_AVX2: a sanitizer build for the machine it was made on) gets
    // here, on a processor without AVX2.
    std::fputs("noise: this build has the AVX2 form of the noise alone, and this processor does not run it\n", stderr);
    std::abort();
}

namespace {

// The fastest form the processor runs, unless PROCTEX_NOISE_PATH names another one that it runs.
const NoiseKernel& choose_kernel() {
    if (const char* name = std::getenv("PROCTEX_NOISE_PATH"); name != nullptr)
        if (const NoiseKernel* k = noise_kernel_named(name)) return *k;
    return noise_fastest_kernel();
}

}  // namespace

const NoiseKernel& noise_active_kernel() {
    // Chosen on the first call. Threads that race to it all store the same choice; the atomic keeps that defined,
    // and its relaxed load is a plain load on the fast path.
    static std::atomic<const NoiseKernel*> active{nullptr};
    const NoiseKernel* kernel = active.load(std::memory_order_relaxed);
    if (kernel == nullptr) [[unlikely]] {
        kernel = &choose_kernel();
        active.store(kernel, std::memory_order_relaxed);
    }
    return *kernel;
}

// ---- Wrap-around -------------------------------------------------------------------------------------------------

namespace {

// floor(h) for a double: through a 64-bit truncation within +-2^52, beyond which every double is whole (and NaN and
// the infinities are their own floor).
inline double floor_double(double h) {
    if (!(std::fabs(h) < 0x1p52)) return h;
    const double t = static_cast<double>(static_cast<int64_t>(h));
    return t > h ? t - 1.0 : t;
}

// The remapped coordinate of the wrap-around: 2 (h - floor h) - 1 with h = (v + 1) / 2, in [-1, 1).
inline float wrap_coordinate(float v) {
    const double h = (static_cast<double>(v) + 1.0) * 0.5;
    return static_cast<float>(2.0 * (h - floor_double(h)) - 1.0);
}

// Smoothstep blend weight t^2 (3 - 2t).
inline double smoothstep(double t) { return t * t * (3.0 - 2.0 * t); }

// sa * a + sb * b, component by component, each stored as a float.
inline Float3 blend(double sa, const Float3& a, double sb, const Float3& b) {
    return Float3{static_cast<float>(sa * a.x + sb * b.x), static_cast<float>(sa * a.y + sb * b.y),
                  static_cast<float>(sa * a.z + sb * b.z)};
}

inline NoiseVec4 vec4(const Float3& v) { return NoiseVec4{v.x, v.y, v.z, 0.0f}; }

// noise_octaves of one point: the kernel's own function for the depth where it has one.
inline NoiseVec4 one_point(const NoiseKernel& kernel, float size, int hard, float x, float y, float z, int depth,
                           int seed) {
    if (depth >= 0 && depth < kNoiseSingleDepths) return kernel.single_point[hard != 0 ? 1 : 0][depth](size, x, y, z, seed);
    const Float3 point{x, y, z};
    Float3 out;
    kernel.octaves(size, hard, &point, 1, depth, seed, &out);
    return vec4(out);
}

}  // namespace

namespace noise_call {

NoiseVec4 lattice(float size, int seed, float x, float y, float z) {
    Float3 out;
    noise_active_kernel().lattice(size, x, y, z, &out, seed);
    return vec4(out);
}

NoiseVec4 octaves(float size, int hard, int depth, int seed, float x, float y, float z) {
    return one_point(noise_active_kernel(), size, hard, x, y, z, depth, seed);
}

NoiseVec4 tiled(float size, int hard, int depth, int wrap_x, int wrap_y, int seed, float x, float y, float z) {
    const NoiseKernel& kernel = noise_active_kernel();
    if (!wrap_x && !wrap_y) return one_point(kernel, size, hard, x, y, z, depth, seed);

    // With a wrap on, the evaluation one period to the left (below) is blended in, so that the result at x' -> 1
    // meets the one at x' = -1.
    const float xw = wrap_x ? wrap_coordinate(x) : x;
    const float yw = wrap_y ? wrap_coordinate(y) : y;
    const float xl = static_cast<float>(xw - 2.0), yl = static_cast<float>(yw - 2.0);

    // The evaluations at (x', y'), (x' - 2, y'), (x', y' - 2), (x' - 2, y' - 2), as many as the wraps ask for, in
    // one kernel call.
    Float3 r[4];
    if (wrap_x && wrap_y) {
        const Float3 points[4] = {{xw, yw, z}, {xl, yw, z}, {xw, yl, z}, {xl, yl, z}};
        kernel.octaves(size, hard, points, 4, depth, seed, r);
    } else {
        const Float3 points[2] = {{xw, yw, z}, wrap_x ? Float3{xl, yw, z} : Float3{xw, yl, z}};
        kernel.octaves(size, hard, points, 2, depth, seed, r);
    }

    Float3 out = r[0];
    const Float3& below = wrap_x ? r[2] : r[1];  // (x', y' - 2), when wrap_y is on
    if (wrap_x) {
        const double sx0 = smoothstep((1.0 - xw) / 2.0), sx1 = smoothstep((1.0 + xw) / 2.0);
        out = blend(sx0, r[0], sx1, r[1]);
        if (wrap_y) r[2] = blend(sx0, r[2], sx1, r[3]);
    }
    if (wrap_y) {
        const double sy0 = smoothstep((1.0 - yw) / 2.0), sy1 = smoothstep((1.0 + yw) / 2.0);
        out = blend(sy0, out, sy1, below);
    }
    return vec4(out);
}

void tiled_points(float size, int hard, int depth, int wrap_x, int wrap_y, int seed, const Float3* points, int count,
                  Float3* out) {
    if (wrap_x || wrap_y) {
        // Each point already takes two or four evaluations side by side.
        for (int i = 0; i < count; ++i)
            out[i] = noise_float3(tiled(size, hard, depth, wrap_x, wrap_y, seed, points[i].x, points[i].y, points[i].z));
        return;
    }
    const NoiseKernel& kernel = noise_active_kernel();
    if (count == 1 || count == 2) {
        kernel.octaves(size, hard, points, count, depth, seed, out);
    } else if (count == 3) {
        // The kernel sums 1, 2 or 4 points: the third point again in the fourth lane, its result dropped.
        const Float3 four[4] = {points[0], points[1], points[2], points[2]};
        Float3 r[4];
        kernel.octaves(size, hard, four, 4, depth, seed, r);
        for (int i = 0; i < 3; ++i) out[i] = r[i];
    } else if (count == 4) {
        kernel.octaves(size, hard, points, 4, depth, seed, out);
    }
}

}  // namespace noise_call
