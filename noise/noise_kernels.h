// The compiled forms of the noise kernel (noise/noise_kernel.h) and the choice between them.
//
// Every form gives the same bits; they differ in speed only. On x86-64 there are three: "avx2" (x, y and z of a
// corner in one 256-bit register), "sse2" (the base instruction set: (x, y) and (z, -) in two registers) and
// "portable" (plain scalars). Elsewhere, or with NOISE_PORTABLE defined, only "portable" is built; with
// NOISE_ONLY_SSE2 or NOISE_ONLY_AVX2 defined (the sanitizer builds, noise/CMakeLists.txt), that x86 form alone, which
// saves compiling the others under the sanitizers (the release build's tests check every form). The noise entry
// points use the fastest form the processor runs, chosen once; the environment variable PROCTEX_NOISE_PATH naming a
// form (avx2, sse2, portable) selects that one instead where it is built and the processor runs it, so that the
// tests can run every form.
#pragma once

#include <string_view>

#include "base/float3.h"
#include "noise/noise.h"

#if (defined(__x86_64__) || defined(__i386__)) && defined(__SSE2__) && !defined(NOISE_PORTABLE)
#define NOISE_X86_KERNELS 1
#else
#define NOISE_X86_KERNELS 0
#endif

// Which forms this build compiles.
#if NOISE_X86_KERNELS && defined(NOISE_ONLY_AVX2)
#define NOISE_BUILDS_PORTABLE 0
#define NOISE_BUILDS_SSE2 0
#define NOISE_BUILDS_AVX2 1
#elif NOISE_X86_KERNELS && defined(NOISE_ONLY_SSE2)
#define NOISE_BUILDS_PORTABLE 0
#define NOISE_BUILDS_SSE2 1
#define NOISE_BUILDS_AVX2 0
#else
#define NOISE_BUILDS_PORTABLE 1
#define NOISE_BUILDS_SSE2 NOISE_X86_KERNELS
#define NOISE_BUILDS_AVX2 NOISE_X86_KERNELS
#endif

// Depths with a function of their own for one point (kernel.single_point).
inline constexpr int kNoiseSingleDepths = 4;

struct NoiseKernel {
    using SinglePointFn = NoiseVec4 (*)(float size, float x, float y, float z, int seed);

    const char* name;
    // noise_lattice.
    void (*lattice)(float size, float x, float y, float z, Float3* out, int seed);
    // noise_octaves of `count` points (1, 2 or 4) at once, written to out[0 .. count - 1].
    void (*octaves)(float size, int hard, const Float3* points, int count, int depth, int seed, Float3* out);
    // noise_octaves of one point, by hard switch (0 off, 1 on) and depth (0 .. kNoiseSingleDepths - 1); the vector
    // comes back as (x, y, z, 0) in one register.
    SinglePointFn single_point[2][kNoiseSingleDepths];
};

#if NOISE_BUILDS_PORTABLE
extern const NoiseKernel noise_kernel_portable;
#endif
#if NOISE_BUILDS_SSE2
extern const NoiseKernel noise_kernel_sse2;
#endif
#if NOISE_BUILDS_AVX2
extern const NoiseKernel noise_kernel_avx2;
#endif

// The form of that name, or null where it is not built or the processor does not run it.
const NoiseKernel* noise_kernel_named(std::string_view name);

// The fastest form that is built and that the processor runs: the one in use when PROCTEX_NOISE_PATH names none.
const NoiseKernel& noise_fastest_kernel();

// The form the noise entry points use.
const NoiseKernel& noise_active_kernel();
