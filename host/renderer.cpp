#include "host/renderer.h"
#include "host/render_worker.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <new>
#include <stop_token>
#include <string>
#include <system_error>
#include <thread>

#include "host/height_normal.h"
#include "host/text.h"

namespace texhost {

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The x of every column and the y of every row: the pixel centres of the mapping in renderer.h, computed once
// per render instead of once per pixel.
std::vector<float> column_centres(const RenderRequest& r) {
    std::vector<float> xs(static_cast<std::size_t>(r.width));
    for (int i = 0; i < r.width; ++i) xs[static_cast<std::size_t>(i)] = pixel_centre(r, i, 0).x;
    return xs;
}

std::vector<float> row_centres(const RenderRequest& r) {
    std::vector<float> ys(static_cast<std::size_t>(r.height));
    for (int j = 0; j < r.height; ++j) ys[static_cast<std::size_t>(j)] = pixel_centre(r, 0, j).y;
    return ys;
}

void check_request(const RenderRequest& r, std::size_t param_count) {
    if (r.width < 1 || r.height < 1 || r.width > kMaxImageSide || r.height > kMaxImageSide)
        throw RenderError("image size " + std::to_string(r.width) + "x" + std::to_string(r.height) +
                          " is out of range (each side 1 to " + std::to_string(kMaxImageSide) + ")");
    if (int64_t{r.width} * r.height > kMaxImagePixels)
        throw RenderError("image size " + std::to_string(r.width) + "x" + std::to_string(r.height) +
                          " is too large (at most " + std::to_string(kMaxImagePixels) + " pixels)");
    const Region& g = r.region;
    if (!std::isfinite(g.x0) || !std::isfinite(g.y0) || !std::isfinite(g.x1) || !std::isfinite(g.y1))
        throw RenderError("the region's corners must be finite numbers");
    if (g.x0 == g.x1 || g.y0 == g.y1) throw RenderError("the region is empty (x0 = x1 or y0 = y1)");
    if (!std::isfinite(g.x1 - g.x0) || !std::isfinite(g.y1 - g.y0)) throw RenderError("the region is too large");
    if (r.threads < 0) throw RenderError("the thread count must be 0 (all cores) or more");
    if (!(r.time_limit >= 0.0) || !std::isfinite(r.time_limit))
        throw RenderError("the time limit must be 0 (none) or a positive number of seconds");
    if (!r.params.empty() && r.params.size() != param_count)
        throw RenderError("parameter block has " + std::to_string(r.params.size()) + " slots, the plug-in needs " +
                          std::to_string(param_count));
}

// Turns at the C library's rand(), one generator for the whole process: an oversampled render holds the turn from
// its srand() to its last call, so that no other render's draws come between and every seeded render is the
// same image however many run at once. Waiting gives way to the render's stop token.
class GeneratorTurns {
  public:
    // Waits for the turn; false when a stop was requested first.
    bool take(std::stop_token stop) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!free_.wait(lock, stop, [this] { return !taken_; })) return false;
        taken_ = true;
        return true;
    }

    void give_back() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            taken_ = false;
        }
        free_.notify_one();
    }

  private:
    std::mutex mutex_;
    std::condition_variable_any free_;
    bool taken_ = false;
};

GeneratorTurns& generator_turns() {
    static GeneratorTurns turns;
    return turns;
}

// Holds the generator's turn for one render (or nothing, for a render that draws no random numbers).
class GeneratorTurn {
  public:
    GeneratorTurn(bool needed, std::stop_token stop) : held_(needed && generator_turns().take(std::move(stop))) {}
    ~GeneratorTurn() {
        if (held_) generator_turns().give_back();
    }
    GeneratorTurn(const GeneratorTurn&) = delete;
    GeneratorTurn& operator=(const GeneratorTurn&) = delete;

  private:
    bool held_;
};

// Why the workers stop early (0: they do not).
enum StopState : int { kRunning = 0, kCancelled = 1, kTimeLimit = 2 };

RenderStopped stopped_error(int state, double time_limit) {
    if (state == kTimeLimit) {
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%g", time_limit);
        return RenderStopped(RenderStopped::Reason::TimeLimit,
                             std::string("the render took longer than its time limit of ") + seconds + " s");
    }
    return RenderStopped(RenderStopped::Reason::Cancelled, "the render was cancelled");
}

}  // namespace

const char* to_string(NormalSource source) {
    return source == NormalSource::Height ? "height" : "analytic";
}

std::optional<NormalSource> normal_source_named(std::string_view name) {
    const std::string n = lowercase(trim(name));
    if (n == "height") return NormalSource::Height;
    if (n == "analytic") return NormalSource::Analytic;
    return std::nullopt;
}

Float3 pixel_centre(const RenderRequest& r, int column, int row) {
    const Region& g = r.region;
    const double x = g.x0 + (g.x1 - g.x0) * (column + 0.5) / r.width;
    const double y = g.y1 - (g.y1 - g.y0) * (row + 0.5) / r.height;
    return Float3{static_cast<float>(x), static_cast<float>(y), r.z};
}

void pixel_extent(const RenderRequest& r, Float3* dxt, Float3* dyt) {
    const Region& g = r.region;
    *dxt = Float3{static_cast<float>((g.x1 - g.x0) / r.width), 0.0f, 0.0f};
    *dyt = Float3{0.0f, static_cast<float>((g.y1 - g.y0) / r.height), 0.0f};
}

int available_cores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int n = CPU_COUNT(&set);
        if (n > 0) return n;
    }
    const unsigned n = std::thread::hardware_concurrency();
    return n > 0 ? static_cast<int>(n) : 1;
}

bool oversamples(const PluginInfo& info, const RenderRequest& request) {
    const std::optional<int> osa = osa_slot(info);
    if (!request.antialias || !osa) return false;
    if (request.params.empty()) return info.params[static_cast<std::size_t>(*osa)].default_value > 1.0f;
    const std::size_t slot = static_cast<std::size_t>(*osa);
    return slot < request.params.size() && request.params[slot].i > 1;
}

namespace {

// What a render does, worked out before any thread starts.
struct RenderPlan {
    bool oversampled = false;       // the calls draw jitter from the C library's rand()
    int threads = 1;                // worker threads (and private instances)
    std::optional<unsigned> seed;   // srand() before the first call
    ParamValues params;             // the block every call gets
    std::vector<float> xs, ys;      // the pixel centres of every column and row
    bool height_normals = false;    // normals from the value's slope (the pixel edges' values), not the plug-in's
    std::vector<float> x_edges, y_edges;  // the pixel edges of every column and row, for height normals
    Float3 dxt{}, dyt{};            // one pixel's extent, the offset vectors when antialiasing
    int band_rows = 1;              // rows handed to a worker at a time
    int bands = 1;
};

RenderPlan plan_render(const PluginInfo& info, const ParamValues& defaults, const RenderRequest& request) {
    RenderPlan plan;
    plan.oversampled = oversamples(info, request);
    plan.seed = request.seed;
    // An oversampled render draws from one locked generator: more threads only queue for it, so it runs on one
    // unless asked otherwise, and on exactly one after srand(seed) when the request wants it the same every run.
    const int automatic = plan.oversampled ? 1 : available_cores();
    int threads = request.threads == 0 ? automatic : request.threads;
    if (plan.oversampled && request.oversampling_seed) {
        threads = 1;
        plan.seed = request.oversampling_seed;
    }
    // Never more threads than there are rows to share out, nor more than the cores this process may run on (the
    // calls only compute: further threads would take turns on the same cores, each with a private instance of its
    // own to load first), nor more than kMaxThreads.
    plan.threads = std::min({threads, request.height, available_cores(), kMaxThreads});
    plan.params = request.params.empty() ? defaults : request.params;
    plan.xs = column_centres(request);
    plan.ys = row_centres(request);
    plan.height_normals = request.normal_from == NormalSource::Height;
    if (plan.height_normals) {
        plan.x_edges = column_edges(request);
        plan.y_edges = row_edges(request);
    }
    pixel_extent(request, &plan.dxt, &plan.dyt);
    // Work is handed out in bands of rows from one counter: about 16 bands per thread keeps every core busy to
    // the end without any per-pixel coordination.
    plan.band_rows = std::max(1, request.height / (plan.threads * 16));
    plan.bands = (request.height + plan.band_rows - 1) / plan.band_rows;
    return plan;
}

// What the workers and the watching thread share during one render.
struct RenderRun {
    const RenderRequest& request;
    const RenderPlan& plan;
    RenderResult& result;
    std::atomic<int> next_band{0};
    std::atomic<int> rows_done{0};
    std::atomic<bool> any_normal{false};
    std::atomic<int> stop_state{kRunning};
    std::mutex done_mutex;
    std::condition_variable done_cv;
    int workers_left;

    RenderRun(const RenderRequest& r, const RenderPlan& p, RenderResult& out)
        : request(r), plan(p), result(out), workers_left(p.threads) {}

    // One relaxed load before each call: a render stops within one plug-in call of being told to.
    bool stopping() const { return stop_state.load(std::memory_order_relaxed) != kRunning; }
    // The first reason to stop wins.
    void stop(int state) {
        int running = kRunning;
        stop_state.compare_exchange_strong(running, state);
    }
};

// One worker thread: takes bands of rows until none is left (or the render stops), calling its own instance.
void render_bands(RenderRun& run, const Plugin& instance) {
    const RenderRequest& request = run.request;
    const RenderPlan& plan = run.plan;
    // Everything a call needs lives here, set up once: the plug-in never writes the parameter block or the
    // vectors, but they are this thread's own copies all the same.
    ParamValues block = plan.params;
    Float3 dx = plan.dxt, dy = plan.dyt;
    Float3* const dx_arg = request.antialias ? &dx : nullptr;
    Float3* const dy_arg = request.antialias ? &dy : nullptr;
    const PluginDoitFn doit = instance.doit();
    const float* const rb = instance.result_block();
    const int subtype = request.subtype;
    std::vector<float>& value = run.result.value;
    std::vector<Float3>& normal = run.result.normal;
    bool wrote_normal = false;

    for (int band = run.next_band.fetch_add(1); band < plan.bands && !run.stopping(); band = run.next_band.fetch_add(1)) {
        const int row_begin = band * plan.band_rows;
        const int row_end = std::min(request.height, row_begin + plan.band_rows);
        for (int j = row_begin; j < row_end && !run.stopping(); ++j) {
            const std::size_t row = static_cast<std::size_t>(j) * static_cast<std::size_t>(request.width);
            const float y = plan.ys[static_cast<std::size_t>(j)];
            for (int i = 0; i < request.width && !run.stopping(); ++i) {
                Float3 point{plan.xs[static_cast<std::size_t>(i)], y, request.z};
                const int rc = doit(subtype, block.data(), &point, dx_arg, dy_arg);
                // The ResultBlock is read right after the call, before this instance is called again.
                value[row + static_cast<std::size_t>(i)] = rb[RESULT_SLOT_VALUE];
                if (rc == TEX_DOIT_VALUE_AND_NORMAL && !plan.height_normals) {
                    normal[row + static_cast<std::size_t>(i)] =
                        Float3{rb[RESULT_SLOT_NORMAL_X], rb[RESULT_SLOT_NORMAL_Y], rb[RESULT_SLOT_NORMAL_Z]};
                    wrote_normal = true;
                }
            }
            if (!plan.height_normals) run.rows_done.fetch_add(1, std::memory_order_relaxed);  // one step per row
        }
        if (plan.height_normals) {
            // One sample at exactly each edge point: no offset vectors, so no jitter and no random draw. A stopped
            // render's remaining points are skipped (its image is never handed out).
            const PointValue value_at = [&](float x, float y) {
                if (run.stopping()) return 0.0f;
                Float3 point{x, y, request.z};
                doit(subtype, block.data(), &point, nullptr, nullptr);
                return rb[RESULT_SLOT_VALUE];
            };
            height_bumps(value_at, plan.xs, plan.ys, plan.x_edges, plan.y_edges, row_begin, row_end,
                         normal.data() + static_cast<std::size_t>(row_begin) * static_cast<std::size_t>(request.width));
            wrote_normal = true;
            run.rows_done.fetch_add(row_end - row_begin, std::memory_order_relaxed);
        }
    }
    if (wrote_normal) run.any_normal.store(true);
    {
        std::lock_guard<std::mutex> g(run.done_mutex);
        --run.workers_left;
    }
    run.done_cv.notify_one();
}

// The calling thread while the workers run: reports progress every interval and stops the render at its time
// limit. A callback that throws ends the reports; its exception is returned, to be passed on once every worker
// has finished.
std::exception_ptr watch_progress(RenderRun& run, Clock::time_point start) {
    const RenderRequest& request = run.request;
    const Clock::time_point limit_end =
        request.time_limit > 0.0
            ? start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(request.time_limit))
            : Clock::time_point::max();
    const auto interval = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(std::max(0.001, request.progress_interval)));
    std::exception_ptr callback_error;
    std::unique_lock<std::mutex> g(run.done_mutex);
    while (!run.done_cv.wait_until(g, std::min(Clock::now() + interval, limit_end),
                                   [&] { return run.workers_left == 0; })) {
        if (Clock::now() >= limit_end) run.stop(kTimeLimit);
        const RenderProgress p{run.rows_done.load(std::memory_order_relaxed), request.height, seconds_since(start)};
        g.unlock();
        if (request.progress && !callback_error) {
            try {
                request.progress(p);
            } catch (...) {
                callback_error = std::current_exception();
            }
        }
        g.lock();
    }
    return callback_error;
}

}  // namespace

struct Renderer::Impl {
    std::filesystem::path path;
    std::vector<Plugin> instances;  // private instances, one per worker thread, kept between renders
    std::mutex mutex;               // one render at a time
    std::unique_ptr<WorkerClient> worker;  // instead of the instances: the plug-in runs in a worker process
};

Renderer::Renderer(const std::filesystem::path& plugin, const RendererOptions& options) : impl_(std::make_unique<Impl>()) {
    impl_->path = plugin;
    if (!options.worker_program.empty()) impl_->worker = std::make_unique<WorkerClient>(plugin, options);
    else impl_->instances.push_back(Plugin::open(plugin, Isolation::Private));
}

Renderer::~Renderer() = default;

const std::filesystem::path& Renderer::path() const { return impl_->path; }
const PluginInfo& Renderer::info() const {
    return impl_->worker ? impl_->worker->info() : impl_->instances.front().info();
}
ParamValues Renderer::default_params() const { return texhost::default_params(info()); }

RenderResult Renderer::render(const RenderRequest& request) {
    if (impl_->worker) return impl_->worker->render(request);
    std::lock_guard<std::mutex> lock(impl_->mutex);
    const PluginInfo& info = impl_->instances.front().info();
    check_request(request, info.params.size());
    if (request.stop.stop_requested()) throw stopped_error(kCancelled, 0.0);

    const RenderPlan plan = plan_render(info, impl_->instances.front().default_params(), request);
    while (static_cast<int>(impl_->instances.size()) < plan.threads)
        impl_->instances.push_back(Plugin::open(impl_->path, Isolation::Private));

    RenderResult result;
    result.width = request.width;
    result.height = request.height;
    result.threads_used = plan.threads;
    result.normal_from = request.normal_from;
    const std::size_t pixels = static_cast<std::size_t>(request.width) * static_cast<std::size_t>(request.height);
    try {
        result.value.assign(pixels, 0.0f);
        result.normal.assign(pixels, Float3{});
    } catch (const std::bad_alloc&) {
        throw RenderError("not enough memory for an image of " + std::to_string(request.width) + "x" +
                          std::to_string(request.height) + " pixels");
    }

    RenderRun run(request, plan, result);
    const GeneratorTurn turn(plan.oversampled, request.stop);
    if (request.stop.stop_requested()) throw stopped_error(kCancelled, 0.0);
    if (plan.seed) std::srand(*plan.seed);
    const Clock::time_point start = Clock::now();
    // A stop request reaches the workers through the flag; the time limit is watched by this thread.
    const std::stop_callback on_stop(request.stop, [&run] {
        run.stop(kCancelled);
        run.done_cv.notify_all();
    });
    std::vector<std::thread> pool;
    pool.reserve(static_cast<std::size_t>(plan.threads));
    try {
        for (int t = 0; t < plan.threads; ++t)
            pool.emplace_back(render_bands, std::ref(run), std::cref(impl_->instances[static_cast<std::size_t>(t)]));
    } catch (const std::system_error& e) {
        // Stop the workers that did start (they find no band left) before their shared state goes away.
        run.next_band.store(plan.bands);
        for (std::thread& t : pool) t.join();
        throw RenderError(std::string("cannot start worker threads: ") + e.what());
    }

    const std::exception_ptr callback_error = watch_progress(run, start);
    for (std::thread& t : pool) t.join();
    result.seconds = seconds_since(start);
    if (const int state = run.stop_state.load(); state != kRunning) throw stopped_error(state, request.time_limit);
    if (request.progress && !callback_error) request.progress(RenderProgress{request.height, request.height, result.seconds});
    if (callback_error) std::rethrow_exception(callback_error);

    if (!run.any_normal.load()) {
        result.normal.clear();
        result.normal.shrink_to_fit();
    }
    return result;
}

}  // namespace texhost
