// rand() and srand() with one generator per thread, for the oversampling plug-ins.
//
// The oversampling plug-ins jitter their samples with the C library's rand(), which has one generator behind one
// lock for the whole process: threads that render at once queue for it, and each one's draws depend on what the
// others drew before. The host library defines `rand` and `srand` itself (thread_rand.cpp) and the program exports
// them (the linker option below), so that a plug-in's calls to rand() bind to them when it is loaded, its private
// copies included (the dynamic loader looks in the program before the C library). Each thread then has its own
// generator, without any change to the plug-ins.
//
// The sequence is exactly the C library's (glibc): an additive feedback generator r[i] = r[i-3] + r[i-31]
// (mod 2^32) whose output is r[i] >> 1, started by srand(s) from the 31 words s, 16807 s, 16807^2 s, ...
// (mod 2^31 - 1) with the first 310 outputs discarded. srand(s) followed by rand() on one thread gives the numbers
// the C library gives after srand(s); a thread that never calls srand() starts as if from srand(1).
//
// Another host program linking texhost_core gets the same: the CMake package passes the linker the export of
// rand and srand (-Wl,--export-dynamic-symbol=rand,--export-dynamic-symbol=srand).
//
// Pixel seeds: the renderer makes every pixel's jitter a function of the render's seed and the pixel's column and
// row in the full image, and of nothing else: before each pixel it calls seed_thread_rand_lazily() with
// pixel_seed(seed, column, row), which costs two stores; the first rand() of that pixel then seeds the thread's
// generator exactly as srand() would. Pixels whose calls never draw (a plug-in that does not oversample) cost
// nothing more. Any host reproduces a texhost image by calling srand(pixel_seed(seed, column, row)) before each
// pixel's call.
#pragma once

#include <cstdint>

namespace texhost {

// The srand() seed of pixel (column, row) of the full image in a render seeded with `seed`: the upper 32 bits of
// a 64-bit mix (two rounds of the splitmix64 finaliser) of the seed and the pixel's position.
uint32_t pixel_seed(uint64_t seed, uint32_t column, uint32_t row);

// Makes the calling thread's next rand() start from srand(seed) unless srand() comes first; the seeding itself
// happens only if a draw follows.
void seed_thread_rand_lazily(uint32_t seed) noexcept;

}  // namespace texhost
