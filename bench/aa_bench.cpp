// Anti-aliasing by the host: is sampling only where neighbouring pixels differ (adaptive) worth it over the same
// N x N grid in every pixel?
//
// For the base layer of one shipped preset per plug-in (its parameters, region and value range) at 256 x 256:
//   aa/PRESET/full:N      the time of render_supersampled at N x N (what texhost does)
//   aa/PRESET/plain       the time of one sample per pixel
// and, on the full run, the counters an adaptive scheme would give: the share of pixels it would refine (a value
// more than 2 levels of 255, after the preset's value range, from a 4-neighbour), the samples per pixel it would
// take (1 + share x N x N, the plain pass included), and its mean error against the full render in levels of 255,
// beside the plain render's error.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "host/look/presets.h"
#include "host/look/setting.h"
#include "host/render/renderer.h"
#include "host/render/supersample.h"

namespace {

constexpr int kSide = 256;
constexpr int kN = 4;
constexpr double kThreshold = 2.0;  // levels of 255

struct Case {
    const char* plugin;
    const char* preset;
};
constexpr Case kCases[] = {{"masontex", "red brick"}, {"loomtex", "linen"}, {"veintex", "white marble"},
                           {"graintex", "oak"},       {"vaportex", "fair sky"}};

void register_case(const Case& c) {
    auto renderer = std::make_shared<texhost::Renderer>(std::string(TEXTURE_PLUGIN_DIR) + "/" + c.plugin + ".so");
    const std::vector<texhost::Look> looks =
        texhost::plugin_presets(renderer->path(), renderer->info(), renderer->default_params());
    const texhost::Look* look = texhost::find_look(looks, c.preset);
    if (!look) return;
    texhost::RenderSetting setting;
    setting.params = renderer->default_params();
    setting.apply(*look);
    setting.width = setting.height = kSide;
    auto request = std::make_shared<texhost::RenderRequest>(setting.request());
    request->normals = texhost::RenderRequest::Normals::Drop;
    const double lo = setting.value.lo, hi = setting.value.hi;
    const std::string base = std::string("aa/") + c.plugin + ":" + c.preset;

    benchmark::RegisterBenchmark((base + "/plain").c_str(), [renderer, request](benchmark::State& state) {
        for (auto _ : state) {
            const texhost::RenderResult r = texhost::render_supersampled(renderer->engine(), *request, 1);
            state.SetIterationTime(r.seconds);
        }
    })->UseManualTime()->Unit(benchmark::kMillisecond);

    benchmark::RegisterBenchmark((base + "/full:" + std::to_string(kN)).c_str(),
                                 [renderer, request, lo, hi](benchmark::State& state) {
        texhost::RenderResult full, plain;
        for (auto _ : state) {
            full = texhost::render_supersampled(renderer->engine(), *request, kN);
            state.SetIterationTime(full.seconds);
        }
        plain = texhost::render_supersampled(renderer->engine(), *request, 1);
        const auto level = [&](float v) { return std::clamp((static_cast<double>(v) - lo) / (hi - lo), 0.0, 1.0) * 255.0; };
        std::size_t flagged = 0;
        double err_plain = 0.0, err_adaptive = 0.0;
        for (int j = 0; j < kSide; ++j)
            for (int i = 0; i < kSide; ++i) {
                const std::size_t at = static_cast<std::size_t>(j * kSide + i);
                const double v = level(plain.value[at]);
                bool refine = false;
                for (const auto& [di, dj] : {std::pair{1, 0}, std::pair{-1, 0}, std::pair{0, 1}, std::pair{0, -1}}) {
                    const int ni = i + di, nj = j + dj;
                    if (ni < 0 || nj < 0 || ni >= kSide || nj >= kSide) continue;
                    refine = refine || std::fabs(level(plain.value[static_cast<std::size_t>(nj * kSide + ni)]) - v) > kThreshold;
                }
                const double f = level(full.value[at]);
                err_plain += std::fabs(v - f);
                if (refine) ++flagged;
                else err_adaptive += std::fabs(v - f);
            }
        const double pixels = static_cast<double>(kSide) * kSide;
        state.counters["refined%"] = 100.0 * static_cast<double>(flagged) / pixels;
        state.counters["adaptive_spp"] = 1.0 + static_cast<double>(flagged) / pixels * kN * kN;
        state.counters["err_plain"] = err_plain / pixels;
        state.counters["err_adaptive"] = err_adaptive / pixels;
    })->UseManualTime()->Unit(benchmark::kMillisecond);
}

}  // namespace

int main(int argc, char** argv) {
    for (const Case& c : kCases) register_case(c);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
