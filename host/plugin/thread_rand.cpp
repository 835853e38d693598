// rand() and srand() with one generator per thread (see thread_rand.h). Defined with C linkage and default
// visibility: the program that links this file exports them, and the plug-ins' calls bind to them.
#include "host/plugin/thread_rand.h"

#include <cstdlib>

namespace texhost {

namespace {

// The C library's TYPE_3 generator: 31 words and two positions 3 apart, both advancing by one word per draw.
struct Generator {
    uint32_t word[31];
    uint8_t front;  // the word that receives the sum (3 ahead of `rear`)
    uint8_t rear;
    bool started;          // false until the first srand() or rand() on this thread
    bool pending;          // seed_thread_rand_lazily() was called and no draw or srand() has followed
    uint32_t pending_seed;
};

// Zero-initialised and trivial, so that every access is a plain thread-local load (no initialisation guard).
constinit thread_local Generator generator{};

constexpr int kWords = 31;
constexpr int kSeparation = 3;
constexpr int kDiscarded = 10 * kWords;

inline uint32_t step(Generator& g) {
    const uint32_t sum = g.word[g.front] += g.word[g.rear];
    g.front = static_cast<uint8_t>(g.front + 1 == kWords ? 0 : g.front + 1);
    g.rear = static_cast<uint8_t>(g.rear + 1 == kWords ? 0 : g.rear + 1);
    return sum;
}

// The C library's srandom(): the seed (0 counts as 1) and 30 more words of the Lehmer generator
// x -> 16807 x mod (2^31 - 1), then 310 draws thrown away. Like the C library, the first step starts from the
// seed read as a signed 32-bit word in Schrage's form (C division truncates towards zero), so a seed of 2^31 or
// more starts from a negative x; every later x lies in [0, 2^31 - 2], where a plain 64-bit product and remainder
// give the same numbers.
//
// The discarded draws run on a straight array: draw k (from 0) adds word k + 31 to word k + 3 of the sequence
// w[0..30] = the words, w[31..33] = w[0..2], w[i] = w[i - 31] + w[i - 3], and leaves the 31 newest words in place
// of the state, with the positions back where they started.
void start(Generator& g, uint32_t seed) {
    if (seed == 0) seed = 1;
    uint32_t w[kWords + kSeparation + kDiscarded];
    w[0] = seed;
    const int64_t s = static_cast<int32_t>(seed);
    int64_t x = 16807 * (s % 127773) - 2836 * (s / 127773);
    if (x < 0) x += 2147483647;
    w[1] = static_cast<uint32_t>(x);
    for (int i = 2; i < kWords; ++i) {
        x = (16807 * x) % 2147483647;
        w[i] = static_cast<uint32_t>(x);
    }
    for (int i = kWords; i < kWords + kSeparation; ++i) w[i] = w[i - kWords];
    for (int i = kWords + kSeparation; i < kWords + kSeparation + kDiscarded; ++i)
        w[i] = w[i - kWords] + w[i - kSeparation];
    // After 310 draws the receiving position is back at 3: word (3 + k) mod 31 holds w[313 + k], k = 0 to 30.
    constexpr int kLast = kSeparation + kDiscarded;  // w[kLast] is the newest word of position kSeparation
    for (int k = 0; k < kWords; ++k) g.word[(kSeparation + k) % kWords] = w[kLast + k];
    g.front = kSeparation;
    g.rear = 0;
    g.started = true;
    g.pending = false;
}

inline uint64_t splitmix64(uint64_t z) {
    z += 0x9E3779B97F4A7C15u;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return z ^ (z >> 31);
}

}  // namespace

uint32_t run_seed(uint64_t seed, uint32_t run, uint32_t row) {
    const uint64_t position = (uint64_t{row} << 32) | run;
    return static_cast<uint32_t>(splitmix64(splitmix64(seed) ^ position) >> 32);
}

void seed_thread_rand_lazily(uint32_t seed) noexcept {
    Generator& g = generator;
    g.pending = true;
    g.pending_seed = seed;
}

}  // namespace texhost

extern "C" __attribute__((visibility("default"))) void srand(unsigned int seed) noexcept {
    texhost::start(texhost::generator, seed);
}

extern "C" __attribute__((visibility("default"))) int rand() noexcept {
    texhost::Generator& g = texhost::generator;
    if (g.pending) {
        texhost::start(g, g.pending_seed);
    } else if (!g.started) {
        texhost::start(g, 1);
    }
    return static_cast<int>(texhost::step(g) >> 1);
}
