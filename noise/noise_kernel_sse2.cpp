// The noise kernel over SSE2 register pairs, the base x86-64 instruction set.
#include "noise/noise_kernels.h"

#if NOISE_BUILDS_SSE2
#include "noise/lanes_sse2.h"

namespace {
namespace lanes = noise_lanes_sse2;
}  // namespace

#include "noise/noise_kernel.h"

constinit const NoiseKernel noise_kernel_sse2 = make_kernel("sse2");
#endif
