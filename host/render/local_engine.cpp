#include "host/render/local_engine.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <stop_token>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "host/base/cores.h"
#include "host/plugin/thread_rand.h"
#include "host/render/deadline.h"
#include "host/render/height_normal.h"

namespace texhost {

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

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

// What a render does, worked out before any thread starts.
struct RenderPlan {
    Window out;                     // the pixels handed to the sink: the crop window, or the whole image
    int threads = 1;                // worker threads (and private instances)
    ParamValues params;             // the block every call gets
    bool normals = false;           // the bands carry normals
    bool height_normals = false;    // normals from the value's slope (the pixel edges' values), not the plug-in's
    // Columns are rendered from the start of the first seed run the window touches: a run's draws follow one
    // another, so its pixels left of the window are rendered (and dropped) to give the window's pixels their draws.
    int first_column = 0;
    int skipped = 0;                // columns rendered left of the window
    std::vector<float> xs;          // the pixel centres of columns first_column .. out.x + out.width - 1
    std::vector<float> ys;          // the pixel centres of every row of the full image
    std::vector<float> window_xs;   // for height normals: the window's column centres, and the pixel edges of its
    std::vector<float> x_edges;     // columns and of every row of the full image
    std::vector<float> y_edges;
    Float3 dxt{}, dyt{};            // one pixel's extent, the offset vectors when antialiasing
    int bands = 1;                  // bands of kBandRows rows of the window
    int ring = 1;                   // bands in flight at once
};

RenderPlan plan_render(const PluginInfo& info, const ParamValues& defaults, const RenderRequest& request) {
    RenderPlan plan;
    plan.out = output_window(request);
    plan.bands = (plan.out.height + kBandRows - 1) / kBandRows;
    // Never more threads than there are bands to share out, nor more than the cores this process may run on (the
    // calls only compute: further threads would take turns on the same cores, each with a private instance of its
    // own to load first), nor more than kMaxThreads. Every thread draws from its own generator, so oversampled
    // renders use every core too.
    plan.threads = std::min(
        {request.threads == 0 ? available_cores() : request.threads, plan.bands, available_cores(), kMaxThreads});
    plan.ring = std::min(plan.bands, std::max(2, 4 * plan.threads));
    plan.params = request.params.empty() ? defaults : request.params;
    plan.normals = renders_normals(info, request);
    plan.height_normals = request.normal_from == NormalSource::Height && plan.normals;
    plan.first_column = plan.out.x / kSeedRun * kSeedRun;
    plan.skipped = plan.out.x - plan.first_column;
    plan.xs.resize(static_cast<std::size_t>(plan.out.width + plan.skipped));
    for (std::size_t i = 0; i < plan.xs.size(); ++i)
        plan.xs[i] = pixel_centre(request, plan.first_column + static_cast<int>(i), 0).x;
    plan.ys.resize(static_cast<std::size_t>(request.height));
    for (int j = 0; j < request.height; ++j) plan.ys[static_cast<std::size_t>(j)] = pixel_centre(request, 0, j).y;
    if (plan.height_normals) {
        plan.window_xs.assign(plan.xs.begin() + plan.skipped, plan.xs.end());
        const std::vector<float> edges = column_edges(request.region, request.width);
        plan.x_edges.assign(edges.begin() + plan.out.x, edges.begin() + plan.out.x + plan.out.width + 1);
        plan.y_edges = row_edges(request.region, request.height);
    }
    pixel_extent(request, &plan.dxt, &plan.dyt);
    return plan;
}

// One band of the ring: a worker renders into it, the calling thread hands it to the sink. The storage is left
// uninitialised: a worker writes every pixel of a band before it is handed on, and the pages are first touched by
// the workers, side by side, rather than cleared one by one before the render starts.
struct BandSlot {
    std::unique_ptr<float[]> value;
    std::unique_ptr<Float3[]> normal;
    bool done = false;  // rendered, not yet written (guarded by RenderRun::mutex)
};

// What the workers and the calling thread share during one render.
struct RenderRun {
    const RenderRequest& request;
    const RenderPlan& plan;
    std::vector<BandSlot> slots;
    std::atomic<int> next_band{0};
    std::atomic<int> rows_done{0};
    std::atomic<bool> any_normal{false};
    std::atomic<int> stop_state{kRunning};
    std::mutex mutex;                   // guards the slots' `done`, `written` and `workers_left`
    std::condition_variable band_done;  // a band is finished, or a worker left: wakes the calling thread
    std::condition_variable slot_free;  // a band was written out, or the render stops: wakes the workers
    int written = 0;                    // bands handed to the sink
    int workers_left;

    RenderRun(const RenderRequest& r, const RenderPlan& p) : request(r), plan(p), workers_left(p.threads) {
        const std::size_t band_pixels = static_cast<std::size_t>(kBandRows) * static_cast<std::size_t>(p.out.width);
        try {
            slots.resize(static_cast<std::size_t>(p.ring));
            for (BandSlot& slot : slots) {
                slot.value = std::make_unique_for_overwrite<float[]>(band_pixels);
                if (p.normals) slot.normal = std::make_unique_for_overwrite<Float3[]>(band_pixels);
            }
        } catch (const std::bad_alloc&) {
            throw RenderError("not enough memory for " + std::to_string(p.ring) + " bands of " +
                              std::to_string(p.out.width) + " pixels");
        }
    }

    // One relaxed load before each call: a render stops within one plug-in call of being told to.
    bool stopping() const { return stop_state.load(std::memory_order_relaxed) != kRunning; }
    // The first reason to stop wins; every waiting thread wakes up to see it.
    void stop(int state) {
        int running = kRunning;
        stop_state.compare_exchange_strong(running, state);
        std::lock_guard<std::mutex> g(mutex);  // no thread may miss the wake-up between its check and its wait
        slot_free.notify_all();
        band_done.notify_all();
    }
};

// One worker thread: takes bands of rows until none is left (or the render stops), waits for a free slot of the
// ring, and renders the band into it with its own instance.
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
    const int width = plan.out.width;
    const int columns = width + plan.skipped;
    const bool analytic_normals = plan.normals && !plan.height_normals;
    bool returned_normal = false;

    for (int band = run.next_band.fetch_add(1); band < plan.bands; band = run.next_band.fetch_add(1)) {
        BandSlot& slot = run.slots[static_cast<std::size_t>(band % plan.ring)];
        {
            std::unique_lock<std::mutex> g(run.mutex);
            run.slot_free.wait(g, [&] { return band < run.written + plan.ring || run.stopping(); });
        }
        if (run.stopping()) break;
        const int row_begin = band * kBandRows;
        const int row_end = std::min(plan.out.height, row_begin + kBandRows);
        for (int j = row_begin; j < row_end && !run.stopping(); ++j) {
            const int image_row = plan.out.y + j;
            const float y = plan.ys[static_cast<std::size_t>(image_row)];
            const std::size_t row = static_cast<std::size_t>(j - row_begin) * static_cast<std::size_t>(width);
            float* const values = slot.value.get() + row;
            Float3* const normals = analytic_normals ? slot.normal.get() + row : nullptr;
            for (int c = 0; c < columns && !run.stopping(); ++c) {
                const int column = plan.first_column + c;
                if (column % kSeedRun == 0)
                    seed_thread_rand_lazily(run_seed(request.seed, static_cast<uint32_t>(column / kSeedRun),
                                                     static_cast<uint32_t>(image_row)));
                Float3 point{plan.xs[static_cast<std::size_t>(c)], y, request.z};
                const int rc = doit(subtype, block.data(), &point, dx_arg, dy_arg);
                // The ResultBlock is read right after the call, before this instance is called again.
                const int i = c - plan.skipped;
                if (i < 0) continue;  // left of the window: rendered for its draws only
                values[i] = rb[RESULT_SLOT_VALUE];
                returned_normal |= rc == TEX_DOIT_VALUE_AND_NORMAL;
                if (normals)
                    normals[i] = rc == TEX_DOIT_VALUE_AND_NORMAL
                                     ? Float3{rb[RESULT_SLOT_NORMAL_X], rb[RESULT_SLOT_NORMAL_Y], rb[RESULT_SLOT_NORMAL_Z]}
                                     : Float3{};
            }
            if (!plan.height_normals) run.rows_done.fetch_add(1, std::memory_order_relaxed);  // one step per row
        }
        if (plan.height_normals && !run.stopping()) {
            // One sample at exactly each edge point: no offset vectors, so no jitter and no random draw. A stopped
            // render's remaining points are skipped (its image is never handed out).
            const PointValue value_at = [&](float px, float py) {
                if (run.stopping()) return 0.0f;
                Float3 point{px, py, request.z};
                doit(subtype, block.data(), &point, nullptr, nullptr);
                return rb[RESULT_SLOT_VALUE];
            };
            height_bumps(value_at, plan.window_xs, plan.ys, plan.x_edges, plan.y_edges, plan.out.y + row_begin,
                         plan.out.y + row_end, slot.normal.get());
            returned_normal = true;
            run.rows_done.fetch_add(row_end - row_begin, std::memory_order_relaxed);
        }
        {
            std::lock_guard<std::mutex> g(run.mutex);
            slot.done = true;
        }
        run.band_done.notify_one();
    }
    if (returned_normal) run.any_normal.store(true);
    {
        std::lock_guard<std::mutex> g(run.mutex);
        --run.workers_left;
    }
    run.band_done.notify_one();
}

// What went wrong on the calling thread while the workers ran, passed on once every worker has finished.
struct WriteErrors {
    std::exception_ptr progress;  // the progress callback threw: no more reports
    std::exception_ptr sink;      // the sink threw: the render was stopped
};

// The calling thread while the workers run: hands the finished bands to the sink in row order (freeing their
// slots), reports progress every interval and stops the render at its time limit.
WriteErrors write_bands(RenderRun& run, BandSink& sink, Clock::time_point start) {
    const RenderRequest& request = run.request;
    const RenderPlan& plan = run.plan;
    // What is left of the limit once loading took its part (at least a moment: the limit then ends the render at
    // its first look, with the limit's own message).
    const Clock::time_point limit_end =
        request.time_limit > 0.0
            ? deadline_after(start, std::max(request.time_limit - request.time_used, 1e-6))
            : Clock::time_point::max();
    // Seconds between reports; a huge interval means no report until the end.
    const double interval = std::max(0.001, request.progress_interval);
    WriteErrors errors;
    Clock::time_point next_report = deadline_after(Clock::now(), interval);
    std::unique_lock<std::mutex> g(run.mutex);
    while (run.written < plan.bands && !run.stopping()) {
        BandSlot& slot = run.slots[static_cast<std::size_t>(run.written % plan.ring)];
        run.band_done.wait_until(g, std::min(next_report, limit_end),
                                 [&] { return slot.done || run.stopping() || run.workers_left == 0; });
        if (slot.done) {
            slot.done = false;
            g.unlock();
            const int first = run.written * kBandRows;  // only this thread changes `written`
            try {
                sink.write(RowBand{first, std::min(kBandRows, plan.out.height - first), plan.out.width,
                                   slot.value.get(), plan.normals ? slot.normal.get() : nullptr});
            } catch (...) {
                errors.sink = std::current_exception();
                run.stop(kCancelled);
            }
            g.lock();
            ++run.written;
            run.slot_free.notify_all();
            continue;
        }
        if (run.workers_left == 0) break;  // the workers stopped
        const Clock::time_point now = Clock::now();
        if (now >= limit_end) {
            g.unlock();
            run.stop(kTimeLimit);
            g.lock();
        }
        if (now >= next_report) {
            const RenderProgress p{run.rows_done.load(std::memory_order_relaxed), plan.out.height, seconds_since(start)};
            g.unlock();
            if (request.progress && !errors.progress) {
                try {
                    request.progress(p);
                } catch (...) {
                    errors.progress = std::current_exception();
                }
            }
            g.lock();
            next_report = deadline_after(Clock::now(), interval);
        }
    }
    return errors;
}

// Opens private instances until there are `count`, side by side: most of an instance's cost is copying and
// checking the file, which runs in parallel (the dynamic loader takes its own lock where it must). The first
// failure is thrown once every opening has ended; the instances that opened are kept.
void open_instances(std::vector<Plugin>& instances, const std::shared_ptr<const PluginFile>& file, int count) {
    const std::size_t have = instances.size();
    if (static_cast<int>(have) >= count) return;
    const std::size_t wanted = static_cast<std::size_t>(count) - have;
    std::vector<std::optional<Plugin>> opened(wanted);
    std::vector<std::exception_ptr> errors(wanted);
    {
        std::vector<std::jthread> openers;
        openers.reserve(wanted - 1);
        auto open_one = [&](std::size_t k) {
            try {
                opened[k].emplace(Plugin::open(file));
            } catch (...) {
                errors[k] = std::current_exception();
            }
        };
        try {
            for (std::size_t k = 1; k < wanted; ++k) openers.emplace_back(open_one, k);
        } catch (const std::system_error&) {
            // No thread for the rest: this thread opens them after its own.
        }
        open_one(0);
        for (std::size_t k = openers.size() + 1; k < wanted; ++k) open_one(k);
    }
    for (std::size_t k = 0; k < wanted; ++k)
        if (opened[k]) instances.push_back(std::move(*opened[k]));
    for (const std::exception_ptr& e : errors)
        if (e) std::rethrow_exception(e);
}

}  // namespace

LocalEngine::LocalEngine(const std::filesystem::path& plugin) : path_(plugin), file_(PluginFile::read(plugin)) {
    instances_.push_back(Plugin::open(file_));
    info_ = instances_.front().info();
}

LocalEngine::~LocalEngine() = default;

const std::filesystem::path& LocalEngine::path() const { return path_; }
const PluginInfo& LocalEngine::info() const { return info_; }

RenderStats LocalEngine::render(const RenderRequest& request, BandSink& sink) {
    std::lock_guard<std::mutex> lock(mutex_);
    const PluginInfo& info = info_;
    check_request(request, info.params.size());
    if (request.stop.stop_requested()) throw stopped_error(kCancelled, 0.0);

    const RenderPlan plan = plan_render(info, instances_.front().default_params(), request);
    // The image depends on its seed alone only if the plug-in's draws come from this library's rand().
    if (oversamples(info, request))
        if (std::string fault = thread_rand_fault(instances_.front(), request.subtype, plan.params); !fault.empty())
            throw RenderError(fault);
    open_instances(instances_, file_, plan.threads);

    RenderRun run(request, plan);
    if (request.stop.stop_requested()) throw stopped_error(kCancelled, 0.0);
    const Clock::time_point start = Clock::now();
    // A stop request reaches the workers through the flag; the time limit is watched by this thread.
    const std::stop_callback on_stop(request.stop, [&run] { run.stop(kCancelled); });
    std::vector<std::thread> pool;
    pool.reserve(static_cast<std::size_t>(plan.threads));
    auto join_all = [&pool] {
        for (std::thread& t : pool) t.join();
    };
    try {
        for (int t = 0; t < plan.threads; ++t)
            pool.emplace_back(render_bands, std::ref(run), std::cref(instances_[static_cast<std::size_t>(t)]));
    } catch (const std::system_error& e) {
        // Stop the workers that did start before their shared state goes away.
        run.stop(kCancelled);
        join_all();
        throw RenderError(std::string("cannot start worker threads: ") + e.what());
    }

    const WriteErrors errors = write_bands(run, sink, start);
    join_all();
    if (errors.sink) std::rethrow_exception(errors.sink);
    if (const int state = run.stop_state.load(); state != kRunning) throw stopped_error(state, request.time_limit);
    sink.finish();
    RenderStats stats;
    stats.width = plan.out.width;
    stats.height = plan.out.height;
    stats.threads_used = plan.threads;
    stats.seconds = seconds_since(start);
    stats.normals = plan.normals;
    stats.returned_normal = run.any_normal.load();
    if (request.progress && !errors.progress)
        request.progress(RenderProgress{plan.out.height, plan.out.height, stats.seconds});
    if (errors.progress) std::rethrow_exception(errors.progress);
    return stats;
}

}  // namespace texhost
