// The benchmark suite in one binary.
//
//   texture_bench [benchmark flags] [--instructions=FILE]
//       times every kernel (Google Benchmark) and prints a summary table of ratios; FILE holds instructions per
//       call ("name<TAB>count" lines) to show beside the times
//   texture_bench --list
//       prints each kernel's name and the function one call enters
//   texture_bench --count=NAME [--calls=N]
//       makes N calls of one kernel and nothing else, for an instruction count under
//       valgrind --tool=callgrind --toggle-collect=<that function>
//
// Kernels: plugin_tex_doit of each plug-in at its default parameters, loaded through the host library, and again
// with the noise turned off ("Noise Size" 0: the frame and the pattern alone) and, for the oversampling plug-ins,
// with "OSA" 4 (four samples a call: divide by 4 for the time per sample); the noise
// alone (noise_tiled at depths 0, 2 and 6 with no wrap, wrap x, and both wraps); the peer noise library over the
// same points. The renderer benchmarks render the clouds plug-in; the end-to-end ones run the texhost program
// (bench/command_bench.cpp). bench/run builds and runs all of it.
//
// TEXTURE_BENCH_PLUGIN_DIR, when set, loads the plug-ins from that directory instead of the build's own (to time a
// saved copy of another build against this one, run by run).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bench/suite.h"
#include "host/plugin/plugin_host.h"
#include "noise/noise.h"

namespace {

using bench::Kernel;
using bench::kWalkLength;

// Every plug-in, in the order of the table; one that is not built is reported as skipped.
constexpr const char* kPlugins[] = {"vaportex", "veintex", "masontex", "graintex", "loomtex"};

// A loaded plug-in with its default ParamBlock and the pixel footprint a renderer passes along.
struct LoadedPlugin {
    texhost::Plugin plugin;
    texhost::ParamValues params;
    PluginDoitFn doit;
    const float* result;
    Float3 dxt{1.0f / 512.0f, 0.0f, 0.0f};
    Float3 dyt{0.0f, 1.0f / 512.0f, 0.0f};
};

// What a plug-in kernel changes from the defaults.
enum class Variant {
    Defaults,
    NoiseOff,  // "Noise Size" 0 turns the noise off (it returns the zero vector at once): the frame and pattern alone
    Osa4,      // "OSA" 4: four samples a call (the oversampling plug-ins only)
};

// The variant's kernel name suffix and ParamBlock change; false when the plug-in has no such parameter.
bool apply_variant(Variant variant, const texhost::Plugin& plugin, texhost::ParamValues& params, std::string* suffix) {
    if (variant == Variant::Defaults) return true;
    const bool noise_off = variant == Variant::NoiseOff;
    const texhost::ParamInfo* p = plugin.info().find_param(noise_off ? "Noise Size" : "OSA");
    if (p == nullptr) return false;
    if (noise_off) params[static_cast<std::size_t>(p->slot)].f = 0.0f;
    else params[static_cast<std::size_t>(p->slot)].i = 4;
    *suffix = noise_off ? "/noise_size:0" : "/osa:4";
    return true;
}

// plugin_tex_doit at the defaults, or with the variant's change; none when the plug-in lacks the parameter.
std::optional<Kernel> plugin_kernel(const std::string& name, const std::filesystem::path& path, Variant variant) {
    texhost::Plugin plugin = texhost::Plugin::open(path);
    auto params = plugin.default_params();
    std::string suffix;
    if (!apply_variant(variant, plugin, params, &suffix)) return std::nullopt;
    const PluginDoitFn doit = plugin.doit();
    const float* result = plugin.result_block();
    auto loaded = std::make_shared<LoadedPlugin>(LoadedPlugin{std::move(plugin), std::move(params), doit, result});
    const Float3* points = bench::walk_points().data();
    const std::string kernel = "plugin/" + name + suffix;
    return Kernel{kernel, "plugin_tex_doit", [loaded, points](std::size_t i) {
                      Float3 p = points[i % kWalkLength];
                      LoadedPlugin& l = *loaded;
                      benchmark::DoNotOptimize(l.doit(0, l.params.data(), &p, &l.dxt, &l.dyt));
                      benchmark::DoNotOptimize(l.result[RESULT_SLOT_VALUE]);
                  }};
}

Kernel noise_kernel(int depth, int wrap_x, int wrap_y) {
    const char* wraps = wrap_x && wrap_y ? "both" : wrap_x ? "x" : "none";
    const Float3* points = bench::walk_points().data();
    return Kernel{"noise/depth:" + std::to_string(depth) + "/wrap:" + wraps, "noise_call::tiled*", [=](std::size_t i) {
                      const Float3& p = points[i % kWalkLength];
                      const NoiseSettings settings{.size = 1.0f, .depth = depth, .wrap_x = wrap_x, .wrap_y = wrap_y};
                      Float3 out = noise_tiled(settings, p.x, p.y, p.z);
                      benchmark::DoNotOptimize(out);
                  }};
}

struct Suite {
    std::vector<Kernel> kernels;
    std::vector<std::string> missing;  // plug-ins that are not built
};

// The directory the plug-ins are loaded from.
std::filesystem::path plugin_dir() {
    const char* dir = std::getenv("TEXTURE_BENCH_PLUGIN_DIR");
    return dir != nullptr && *dir != '\0' ? std::filesystem::path(dir) : std::filesystem::path(TEXTURE_PLUGIN_DIR);
}

Suite make_suite() {
    Suite suite;
    const std::filesystem::path dir = plugin_dir();
    for (Variant variant : {Variant::Defaults, Variant::NoiseOff, Variant::Osa4}) {
        for (const char* name : kPlugins) {
            const auto path = dir / (std::string(name) + ".so");
            if (!std::filesystem::exists(path)) {
                if (variant == Variant::Defaults) suite.missing.push_back(name);
                continue;
            }
            if (std::optional<Kernel> k = plugin_kernel(name, path, variant)) suite.kernels.push_back(std::move(*k));
        }
    }
    for (int depth : {0, 2, 6})
        for (auto [wx, wy] : {std::pair{0, 0}, std::pair{1, 0}, std::pair{1, 1}})
            suite.kernels.push_back(noise_kernel(depth, wx, wy));
#if TEXTURE_BENCH_PEER
    suite.kernels.push_back(bench::peer_perlin_kernel());
#endif
    return suite;
}

// A benchmark that only says why it did not run.
void register_skipped(const std::string& name, const std::string& reason) {
    benchmark::RegisterBenchmark(name.c_str(), [reason](benchmark::State& state) {
        state.SkipWithError(reason.c_str());
        for (auto _ : state) {
        }
    });
}

std::string_view flag_value(std::string_view arg, std::string_view flag) {
    return arg.substr(0, flag.size()) == flag ? arg.substr(flag.size()) : std::string_view{};
}

}  // namespace

int main(int argc, char** argv) {
    const Suite suite = make_suite();

    std::string count, instructions;
    std::size_t calls = 20000;
    std::vector<char*> rest{argv[0]};
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--list") {
            for (const Kernel& k : suite.kernels) std::printf("%s\t%s\n", k.name.c_str(), k.entry.c_str());
            return 0;
        }
        if (auto v = flag_value(arg, "--count="); !v.empty()) count = v;
        else if (auto c = flag_value(arg, "--calls="); !c.empty())
            calls = std::strtoull(std::string(c).c_str(), nullptr, 10);
        else if (auto f = flag_value(arg, "--instructions="); !f.empty()) instructions = f;
        else rest.push_back(argv[i]);
    }

    // Counting: the calls and nothing else.
    if (!count.empty()) {
        for (const Kernel& k : suite.kernels) {
            if (k.name != count) continue;
            for (std::size_t i = 0; i < calls; ++i) k.call(i);
            return 0;
        }
        std::fprintf(stderr, "texture_bench: no kernel named '%s' (see --list)\n", count.c_str());
        return 2;
    }

    for (const std::string& name : suite.missing) register_skipped("plugin/" + name, name + ".so is not built");
#if !TEXTURE_BENCH_PEER
    register_skipped(bench::kPeerName, "libnoise is not installed (Debian package libnoise-dev)");
#endif
    for (const Kernel& k : suite.kernels) {
        benchmark::RegisterBenchmark(k.name.c_str(), [&k](benchmark::State& state) {
            std::size_t i = 0;
            for (auto _ : state) k.call(i++);
            state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
        });
    }
    const auto clouds = plugin_dir() / "vaportex.so";
    if (std::filesystem::exists(clouds)) bench::register_renderer_benchmarks(clouds.string());
    else register_skipped("render/1024x1024", "vaportex.so is not built");
    bench::register_command_benchmarks(TEXHOST_BIN, plugin_dir());

    int rest_count = static_cast<int>(rest.size());
    benchmark::Initialize(&rest_count, rest.data());
    if (benchmark::ReportUnrecognizedArguments(rest_count, rest.data())) return 1;
    bench::run_with_summary(instructions.empty() ? std::map<std::string, double>{}
                                                 : bench::read_instruction_counts(instructions));
    benchmark::Shutdown();
    return 0;
}
