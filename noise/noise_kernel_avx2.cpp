// The noise kernel over AVX2 registers: x, y and z of a corner in one instruction. Only called where the processor
// runs AVX2 (noise/noise.cpp checks once).
//
// The shared headers come first and keep the base instruction set; only what follows the target switch (the lane
// form and the kernel, all of internal linkage) is compiled for AVX2, so no AVX2 copy of a shared inline function
// can end up used by the other forms. The switch names AVX2 alone: no fused multiply-add.
#include "noise/noise_kernels.h"

#if NOISE_BUILDS_AVX2
#include <immintrin.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <utility>

#include "noise/noise_amplitudes.h"
#include "noise/noise_tables.h"
#include "noise/replay_sum.h"

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

#include "noise/lanes_avx2.h"

namespace {
namespace lanes = noise_lanes_avx2;
}  // namespace

#include "noise/noise_kernel.h"

constinit const NoiseKernel noise_kernel_avx2 = make_kernel("avx2");

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
#endif
