// rand() and srand() with one generator per thread (see thread_rand.h). Defined with C linkage and default
// visibility: the program that links this file exports them, and the plug-ins' calls bind to them.
#include "host/plugin/thread_rand.h"

#include <dlfcn.h>
#include <link.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>

// The bodies of rand() and srand() under names of their own, hidden: their addresses are those of this library's
// definitions whatever the names `rand` and `srand` resolve to elsewhere, which is what
// program_exports_thread_rand() compares against.
extern "C" __attribute__((visibility("hidden"))) int texhost_thread_rand() noexcept;
extern "C" __attribute__((visibility("hidden"))) void texhost_thread_srand(unsigned int seed) noexcept;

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

// Whether the dynamic symbol table of the library holding `plugin` names rand or srand, imported or defined: what
// `nm -D` lists. A library that names neither calls no rand() the dynamic loader binds, so it draws nothing from
// any shared generator (the single-sample plug-ins), and there is nothing to check.
bool names_rand(const Plugin& plugin) {
    Dl_info info{};
    struct link_map* map = nullptr;
    if (dladdr1(reinterpret_cast<void*>(plugin.doit()), &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0 ||
        map == nullptr || map->l_ld == nullptr)
        return true;  // not found: assume the worst, the probe's answer stands
    // The dynamic loader stores most d_ptr entries already moved by the load address; on the few machines where it
    // does not (a read-only dynamic section), they are offsets below it.
    const auto at = [map](ElfW(Addr) p) { return p >= map->l_addr ? p : p + map->l_addr; };
    const ElfW(Sym)* symbols = nullptr;
    const char* names = nullptr;
    const uint32_t* hash = nullptr;
    const uint32_t* gnu_hash = nullptr;
    for (const ElfW(Dyn)* d = map->l_ld; d->d_tag != DT_NULL; ++d) {
        switch (d->d_tag) {
            case DT_SYMTAB: symbols = reinterpret_cast<const ElfW(Sym)*>(at(d->d_un.d_ptr)); break;
            case DT_STRTAB: names = reinterpret_cast<const char*>(at(d->d_un.d_ptr)); break;
            case DT_HASH: hash = reinterpret_cast<const uint32_t*>(at(d->d_un.d_ptr)); break;
            case DT_GNU_HASH: gnu_hash = reinterpret_cast<const uint32_t*>(at(d->d_un.d_ptr)); break;
            default: break;
        }
    }
    if (!symbols || !names || (!hash && !gnu_hash)) return true;

    // The number of symbols: the SysV hash table's chain count, or one past the last symbol the GNU hash table
    // reaches (the highest bucket start, then along its chain to the entry marked last by its low bit).
    uint32_t count = 0;
    if (hash) {
        count = hash[1];
    } else {
        const uint32_t buckets = gnu_hash[0], first = gnu_hash[1], bloom_words = gnu_hash[2];
        const uint32_t* bucket = reinterpret_cast<const uint32_t*>(
            reinterpret_cast<const ElfW(Addr)*>(gnu_hash + 4) + bloom_words);
        const uint32_t* chain = bucket + buckets;
        uint32_t last = 0;
        for (uint32_t b = 0; b < buckets; ++b) last = std::max(last, bucket[b]);
        if (last < first) {
            count = first;
        } else {
            while ((chain[last - first] & 1) == 0) ++last;
            count = last + 1;
        }
    }
    for (uint32_t k = 1; k < count; ++k) {
        const char* name = names + symbols[k].st_name;
        if (std::strcmp(name, "rand") == 0 || std::strcmp(name, "srand") == 0) return true;
    }
    return false;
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

bool draws_from_thread_rand(const std::function<void()>& call) {
    // Set the thread's generator aside and leave a lazy seed in its place: any rand() or srand() of this library
    // clears `pending`, and nothing else does.
    struct Restore {
        Generator saved = generator;
        ~Restore() { generator = saved; }
    } restore;
    seed_thread_rand_lazily(1);
    call();
    return !generator.pending;
}

bool program_exports_thread_rand() {
    return dlsym(RTLD_DEFAULT, "rand") == reinterpret_cast<void*>(&texhost_thread_rand) &&
           dlsym(RTLD_DEFAULT, "srand") == reinterpret_cast<void*>(&texhost_thread_srand);
}

std::string thread_rand_fault(const Plugin& plugin, int subtype, const ParamValues& params) {
    const std::optional<int> osa = osa_slot(plugin.info());
    if (!osa) return {};
    // Two samples: the fewest that draw (sample 0 lies at the point itself), two draws in all.
    ParamValues block = params.size() == plugin.info().params.size() ? params : plugin.default_params();
    block[static_cast<std::size_t>(*osa)].i = 2;
    const Float3 dx{1.0f, 0.0f, 0.0f}, dy{0.0f, 1.0f, 0.0f};
    if (draws_from_thread_rand([&] { plugin.evaluate(subtype, block, Float3{}, &dx, &dy); }) || !names_rand(plugin))
        return {};

    const std::string name = plugin.path().filename().string();
    if (!program_exports_thread_rand())
        return "the oversampling plug-in " + name + " would draw from the C library's rand(), not from one generator "
               "per thread, and its images would depend on thread timing: this program does not export the host "
               "library's rand and srand. Link it with -Wl,--export-dynamic-symbol=rand,--export-dynamic-symbol=srand "
               "(the CMake target proctex::texhost_core adds this option) and without --exclude-libs covering the host "
               "library, which hides them whatever else asks; the host library must be linked into the program "
               "itself, not into a shared library it loads";
    return "the oversampling plug-in " + name + " does not draw from the host library's rand(), so its images would "
           "not be reproducible: it was probably linked with -Bsymbolic or with a rand() of its own (a static C "
           "library); build it so that its calls to rand() bind to the program's";
}

}  // namespace texhost

extern "C" int texhost_thread_rand() noexcept {
    texhost::Generator& g = texhost::generator;
    if (g.pending) {
        texhost::start(g, g.pending_seed);
    } else if (!g.started) {
        texhost::start(g, 1);
    }
    return static_cast<int>(texhost::step(g) >> 1);
}

extern "C" void texhost_thread_srand(unsigned int seed) noexcept { texhost::start(texhost::generator, seed); }

// The exported names: aliases of the definitions above.
extern "C" __attribute__((visibility("default"), alias("texhost_thread_srand"))) void srand(unsigned int seed) noexcept;
extern "C" __attribute__((visibility("default"), alias("texhost_thread_rand"))) int rand() noexcept;
