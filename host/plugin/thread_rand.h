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
//
// Checking the binding: in a program that does not export rand and srand (linked with --exclude-libs, which hides
// them whatever else asks, or holding the library inside a shared library it loads), or with a plug-in that binds
// its own rand (-Bsymbolic), the plug-ins draw from another generator, and oversampled images would depend on
// thread timing without any other sign. Before an oversampled render the renderer asks thread_rand_fault(), which
// has the plug-in itself draw once and looks at whether the draws came from here.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "host/plugin/plugin_host.h"

namespace texhost {

inline constexpr int kSeedRun = 64;

// The srand() seed of run `run` (columns 64 run to 64 run + 63) of row `row` of the full image in a render seeded
// with `seed`: the upper 32 bits of a 64-bit mix (two rounds of the splitmix64 finaliser) of the seed and the
// run's position.
uint32_t run_seed(uint64_t seed, uint32_t run, uint32_t row);

// Makes the calling thread's next rand() start from srand(seed) unless srand() comes first; the seeding itself
// happens only if a draw follows.
void seed_thread_rand_lazily(uint32_t seed) noexcept;

// Whether `call`, run on this thread, draws from this thread's generator (calls this library's rand() or srand()).
// The thread's generator is set aside for the call and put back afterwards (also when `call` throws), so the
// caller's own sequence goes on as if the call had not been made.
bool draws_from_thread_rand(const std::function<void()>& call);

// Whether the program's global symbols `rand` and `srand` (what a plug-in's calls bind to) are this library's.
bool program_exports_thread_rand();

// Why an oversampled render of `plugin` would not draw from the calling thread's generator, or empty when it
// would. The plug-in is called once at the origin with offset vectors and `params` (one slot per parameter; empty:
// its defaults) but its "OSA" set to 2, the fewest samples that draw; it passes when that call drew from this
// library's generator, or when its library names no rand or srand among its dynamic symbols (a plug-in without an
// "OSA" parameter, or built with the single-sample driver, draws nothing). It fails when the library names rand and
// the call did not draw from here: its rand is bound to another one (the C library's, when the program does not
// export this library's; its own, when linked with -Bsymbolic). The message says which and how to fix it. A
// generator hidden inside a plug-in, under no dynamic symbol, is out of sight (and outside the interface of
// frame/plugin_api.h). Costs one plug-in call of two samples; the calling thread's generator is set aside for it,
// so no image changes.
std::string thread_rand_fault(const Plugin& plugin, int subtype, const ParamValues& params);

}  // namespace texhost
