// The renderer: a 1024 x 1024 render of one plug-in at its defaults, on 1, 2, 4 and all threads, timed by the
// renderer's own clock (the rendering alone: the private plug-in instances are loaded by a first, untimed render).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <string>

#include "bench/suite.h"
#include "host/render/renderer.h"

namespace bench {

void register_renderer_benchmarks(const std::string& plugin) {
    constexpr int kSide = 1024;
    auto renderer = std::make_shared<texhost::Renderer>(plugin);
    const int all = texhost::available_cores();
    std::vector<int> counts{1, 2, 4};
    if (std::find(counts.begin(), counts.end(), all) == counts.end()) counts.push_back(all);
    for (int threads : counts) {
        const std::string name =
            "render/1024x1024/threads:" + std::to_string(threads) + (threads == all ? "(all)" : "");
        benchmark::RegisterBenchmark(name.c_str(), [renderer, threads](benchmark::State& state) {
            texhost::RenderRequest request;
            request.width = kSide;
            request.height = kSide;
            request.threads = threads;
            renderer->render(request);  // loads the instances the workers need
            double seconds = 0.0;
            for (auto _ : state) {
                const texhost::RenderResult result = renderer->render(request);
                benchmark::DoNotOptimize(result.value.data());
                state.SetIterationTime(result.seconds);
                seconds += result.seconds;
            }
            // Megapixels per second of rendering time (a plain value: rate counters divide by this thread's CPU
            // time, which is mostly waiting here).
            state.counters["Mpx/s"] = static_cast<double>(state.iterations()) * kSide * kSide * 1e-6 / seconds;
        })
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->MinTime(0.5);
    }
}

}  // namespace bench
