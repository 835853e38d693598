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
// Seed runs: the renderer makes every pixel's jitter a function of the render's seed and the pixel's place in the
// full image, and of nothing else. Each row is cut into runs of kSeedRun pixels (columns 64 k to 64 k + 63); the
// calls of a run draw one after another, left to right, from srand(run_seed(seed, k, row)). Seeding costs about
// as much as a few hundred draws, so it is spread over a run; and it is lazy: the renderer calls
// seed_thread_rand_lazily() at the start of each run (two stores), and the seeding itself happens at the run's
// first draw, so a plug-in that never draws costs nothing more. Any host reproduces a texhost image by calling
// srand(run_seed(seed, k, row)) before the first pixel of each run.
#pragma once

#include <cstdint>

namespace texhost {

inline constexpr int kSeedRun = 64;

// The srand() seed of run `run` (columns 64 run to 64 run + 63) of row `row` of the full image in a render seeded
// with `seed`: the upper 32 bits of a 64-bit mix (two rounds of the splitmix64 finaliser) of the seed and the
// run's position.
uint32_t run_seed(uint64_t seed, uint32_t run, uint32_t row);

// Makes the calling thread's next rand() start from srand(seed) unless srand() comes first; the seeding itself
// happens only if a draw follows.
void seed_thread_rand_lazily(uint32_t seed) noexcept;

}  // namespace texhost
