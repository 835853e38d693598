// texture_digest: a digest of many results of the noise and of every plug-in, to compare builds of them.
//
//   texture_digest PLUGIN_DIR NAME...
//
// Prints one line per part, "noise <digest> <count>" and then "<name> <digest> <count>" for each plug-in
// <name>.so in PLUGIN_DIR (<name>.dll in the Windows build, run under wine), where the digest is a 64-bit FNV-1a
// hash of the bits of every result (every NaN counted as one value: the arithmetic is pinned, NaN payloads are
// not). The test suite builds this program and the plug-ins twice, once at the release level and once without
// optimisation, and compares the two outputs line for line: the numbers must not depend on the optimisation level;
// scripts/test compares the cross builds' lines with the native ones too. The inputs come from fixed seeds, and the
// oversampling jitter from rand() seeded the same way before each plug-in: glibc's sequence, on Windows from the
// digest's own copy of it (tests/digest/digest_module.h).
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

#include "noise/noise.h"
#include "tests/digest/digest_module.h"

namespace {

class Digest {
  public:
    void add(uint32_t word) {
        for (int i = 0; i < 4; ++i) {
            hash_ ^= (word >> (8 * i)) & 0xFFu;
            hash_ *= 0x100000001B3ull;
        }
    }
    void add(float f) {
        uint32_t word;
        std::memcpy(&word, &f, sizeof word);
        add(std::isnan(f) ? 0x7FC00000u : word);
        ++values_;
    }
    void add(const Float3& v) {
        add(v.x);
        add(v.y);
        add(v.z);
    }
    void print(const std::string& part) const {
        std::printf("%s %016llx %llu\n", part.c_str(), static_cast<unsigned long long>(hash_),
                    static_cast<unsigned long long>(values_));
    }

  private:
    uint64_t hash_ = 0xCBF29CE484222325ull;
    uint64_t values_ = 0;
};

class Random {
  public:
    explicit Random(uint32_t seed) : rng_(seed) {}
    int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
    float uniform(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng_); }

  private:
    std::mt19937 rng_;
};

// A coordinate: mostly where textures are looked at, and in fixed shares far out (cells beyond the int range at
// small sizes), on whole lattice points and next to the wrap seams at odd integers.
float random_coordinate(Random& r, float size) {
    const int regime = r.pick(0, 19);
    if (regime == 0) return r.uniform(-1e9f, 1e9f);
    if (regime == 1) return r.uniform(-5e4f, 5e4f);
    if (regime == 2) return static_cast<float>(r.pick(-300, 300) * static_cast<double>(size) - 1.0);
    if (regime == 3) return static_cast<float>(2 * r.pick(-20, 20) + 1) + r.uniform(-1e-5f, 1e-5f);
    return r.uniform(-40.0f, 40.0f);
}

// noise_tiled, noise_octaves and noise_lattice over sizes (zero, negative, tiny and huge too), depths 0 to 8, both
// switches, wraps, seeds and points near and far.
void digest_noise() {
    Random r(31337);
    Digest d;
    for (int n = 0; n < 150000; ++n) {
        const int kind = r.pick(0, 19);
        const float size = kind == 0   ? 0.0f
                           : kind < 3  ? -r.uniform(0.05f, 5.0f)
                           : kind < 5  ? r.uniform(1e-4f, 1e-2f)
                           : kind == 5 ? r.uniform(1e2f, 1e6f)
                                       : r.uniform(0.05f, 5.0f);
        const float x = random_coordinate(r, size), y = random_coordinate(r, size), z = random_coordinate(r, size);
        const int depth = r.pick(0, 8), hard = r.pick(0, 1), wrap_x = r.pick(0, 1), wrap_y = r.pick(0, 1);
        const int seed = r.pick(0, 9) == 0 ? r.pick(-2000000000, 2000000000) : r.pick(-1000, 1000);
        const NoiseSettings s{
            .size = size, .hard = hard, .depth = depth, .wrap_x = wrap_x, .wrap_y = wrap_y, .seed = seed};
        d.add(noise_tiled(s, x, y, z));
        if (n % 4 == 0) {
            d.add(noise_octaves(s, x, y, z));
            d.add(noise_lattice(size, seed, x, y, z));
        }
    }
    d.print("noise");
}

// A random value of one parameter: inside its declared range mostly, sometimes just outside it. The depth and the
// sample count stay small enough for a quick run.
ParamSlot random_param(const digest::Param& p, Random& r) {
    ParamSlot s{};
    switch (p.kind) {
        case digest::ParamKind::Blank: break;
        case digest::ParamKind::Switch: s.i = r.pick(0, 9) == 0 ? r.pick(-2, 3) : r.pick(0, 1); break;
        case digest::ParamKind::Integer: {
            int lo = static_cast<int>(p.min_value), hi = static_cast<int>(p.max_value);
            if (p.name == "Noise Depth") hi = 8;
            if (p.name == "OSA") hi = 4;
            s.i = r.pick(0, 9) == 0 ? r.pick(lo - 2, hi) : r.pick(lo, hi);
            break;
        }
        case digest::ParamKind::Float:
            s.f = r.pick(0, 9) == 0 ? r.uniform(-2.0f * p.max_value - 1.0f, 2.0f * p.max_value + 1.0f)
                                    : r.uniform(p.min_value, p.max_value);
            break;
    }
    return s;
}

// plugin_tex_doit over parameter sets (the defaults first), every sub-type and one beyond, points near and far, with
// and without the offset vectors; the return code and the whole ResultBlock after each call.
void digest_plugin(const std::filesystem::path& dir, const std::string& name) {
    const digest::Module plugin = digest::open_module(dir, name);
    const PluginDoitFn doit = plugin.doit;
    const float* result = plugin.result_block;
    Random r(4242);
    digest::seed_module_rand(20261214);
    Digest d;
    for (int set = 0; set < 96; ++set) {
        std::vector<ParamSlot> params = plugin.defaults;
        int subtype = 0;
        if (set > 0) {
            for (const digest::Param& p : plugin.params) params[static_cast<std::size_t>(p.slot)] = random_param(p, r);
            subtype = r.pick(0, plugin.subtype_count);
        }
        for (int n = 0; n < 192; ++n) {
            const float span = r.pick(0, 15) == 0 ? 1e5f : 4.0f;
            Float3 point{r.uniform(-span, span), r.uniform(-span, span), r.uniform(-span, span)};
            Float3 dxt{r.uniform(-0.01f, 0.01f), r.uniform(-0.01f, 0.01f), 0.0f};
            Float3 dyt{r.uniform(-0.01f, 0.01f), r.uniform(-0.01f, 0.01f), 0.0f};
            const bool area = n % 2 == 0;
            const int code = doit(subtype, params.data(), &point, area ? &dxt : nullptr, area ? &dyt : nullptr);
            d.add(static_cast<uint32_t>(code));
            for (int slot = 0; slot < RESULT_BLOCK_SLOTS; ++slot) d.add(result[slot]);
        }
    }
    d.print(name);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: texture_digest PLUGIN_DIR NAME...\n");
        return 2;
    }
#if defined(_WIN32)
    // Lines end in "\n" alone, as on Linux, so that the two outputs compare byte for byte.
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    try {
        digest_noise();
        for (int i = 2; i < argc; ++i) digest_plugin(argv[1], argv[i]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "texture_digest: %s\n", e.what());
        return 1;
    }
    return 0;
}
