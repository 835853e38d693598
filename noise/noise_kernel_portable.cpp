// The noise kernel over plain scalars, for every machine.
#include "noise/noise_kernels.h"

#if NOISE_BUILDS_PORTABLE
#include "noise/lanes_portable.h"

namespace {
namespace lanes = noise_lanes_portable;
}  // namespace

#include "noise/noise_kernel.h"

constinit const NoiseKernel noise_kernel_portable = make_kernel("portable");
#endif
