// The proctex Python package's engine (_proctex): the host library bound for Python, with NumPy arrays in and out.
//
// How the work is laid out:
//   - A Texture is one plug-in file and one Renderer (host/render/renderer.h), made by make_engine as RendererOptions
//     say: a texhost worker process when the package gives the texhost program (isolated, the default), the plug-in
//     in this process otherwise. Renders go through it exactly as `texhost render` sends them, so an array holds the
//     numbers `texhost render -o x.exr` writes.
//   - Every render setting goes through the host's render setting (host/look/setting.h): the Python side hands each
//     keyword over as the text the key table's parser reads, with the keyword as the name messages use, so a bad
//     value is refused with the words of the command line ("bad size '0': each side must be ..."). Parameters go
//     through the same NAME=VALUE assignments as `-p`, presets through the same look records.
//   - evaluate() calls the plug-in on arbitrary points, on private copies of the plug-in, one per thread, as the
//     renderer does. Isolated, the calls run in a child process forked for the call, which writes the results into
//     memory shared with this process: a crash or a hang there fails the call, not the interpreter.
//   - The GIL is released for every render and evaluation; arrays are handed to NumPy without a copy.
//   - Oversampling: a module loaded into the interpreter cannot put the host library's rand() before the C
//     library's (host/plugin/thread_rand.h), so jittered calls made in this process, or in a child forked from it,
//     would depend on thread timing. The engine refuses them (thread_rand_fault); renders in texhost's worker
//     process, whose program exports its rand(), oversample reproducibly.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "host/base/cores.h"
#include "host/base/json.h"
#include "host/base/text.h"
#include "host/cli/cli_support.h"
#include "host/look/plugin_json.h"
#include "host/look/presets.h"
#include "host/look/setting.h"
#include "host/plugin/thread_rand.h"
#include "host/material/compose.h"
#include "host/render/renderer.h"
#include "host/render/supersample.h"
#include "host/worker/engine_factory.h"

namespace py = pybind11;
using namespace texhost;

namespace {

// ---- Errors -------------------------------------------------------------------------------------------------------

// The package's own exception types (set when the module is made).
PyObject* g_plugin_crashed = nullptr;
PyObject* g_time_limit = nullptr;
PyObject* g_load_error = nullptr;

// A fault of the arguments that is not a value's (a wrong kind of array, say): a TypeError.
class ArgumentTypeError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A plug-in that failed in the child process of an isolated evaluation.
class ChildFailure : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// ---- Arrays -----------------------------------------------------------------------------------------------------

// A NumPy array that owns the vector's memory (no copy).
template <class T>
py::array_t<float> owning_array(std::vector<T>&& data, std::vector<py::ssize_t> shape) {
    auto* held = new std::vector<T>(std::move(data));
    py::capsule owner(held, [](void* p) { delete static_cast<std::vector<T>*>(p); });
    return py::array_t<float>(shape, reinterpret_cast<float*>(held->data()), owner);
}

static_assert(sizeof(Float3) == 3 * sizeof(float), "Float3 is three packed floats");

// ---- Settings ---------------------------------------------------------------------------------------------------

// One keyword of a call: the key table's spelling, the keyword as the caller wrote it (for messages) and the text.
struct SettingText {
    std::string key;
    std::string shown;
    std::string text;
};

const SettingKey& key_named(const std::string& key) {
    for (const SettingKey& k : setting_keys())
        if (k.key == key) return k;
    throw std::logic_error("no setting '" + key + "'");
}

// What a call asks of the texture: the look to start from, the settings and the parameter assignments.
struct Ask {
    std::string preset;
    std::vector<SettingText> settings;
    std::vector<std::string> assignments;
};

// ---- The texture ------------------------------------------------------------------------------------------------

class Texture {
  public:
    Texture(const std::string& path, const std::string& worker_program, const std::string& presets_dir,
            double load_time_limit)
        : name_(std::filesystem::path(path).stem().string()) {
        RendererOptions options;
        options.worker_program = worker_program;
        if (load_time_limit > 0.0) options.load_time_limit = load_time_limit;
        renderer_ = std::make_unique<Renderer>(path, options);
        options_ = options;
        defaults_ = renderer_->default_params();
        const LookWarning quiet = [](const std::string&) {};
        // The shipped presets: beside the plug-in folder in a build tree, in the installed data folder otherwise.
        std::optional<std::filesystem::path> file = presets_file(renderer_->path());
        const std::filesystem::path installed = std::filesystem::path(presets_dir) / (name_ + ".json");
        std::error_code ec;
        if (!file && !presets_dir.empty() && std::filesystem::is_regular_file(installed, ec)) file = installed;
        if (file) data_ = read_plugin_data(*file, renderer_->info(), defaults_, quiet);
    }

    const PluginInfo& info() const { return renderer_->info(); }
    // The seconds of the last render's Renderer::render call, the in-memory render a C++ host gets, without the
    // binding around it (settings, arrays).
    double last_render_seconds() const { return last_render_seconds_; }
    std::string path() const { return renderer_->path().string(); }

    // The descriptor and the presets as JSON text (the form of `texhost info --json`, with "presets" added).
    std::string describe() const {
        Json j = plugin_json(renderer_->path(), info(), defaults_, data_.param_docs);
        Json looks = Json::array();
        for (const Look& look : data_.presets) looks.push_back(look_json(look, info(), defaults_));
        j["presets"] = looks;
        return json_text(j);
    }

    // The render setting a call asks for; warnings go to `warnings`.
    RenderSetting setting(const Ask& ask, std::vector<std::string>& warnings) const {
        const SettingWarning warn = [&](const std::string& m) { warnings.push_back(m); };
        RenderSetting s;
        s.params = defaults_;
        if (!ask.preset.empty()) {
            std::string names;
            for (const Look& l : data_.presets) names += (names.empty() ? "" : ", ") + quoted_name(l.name);
            const Look* look = find_look(data_.presets, ask.preset);
            if (!look)
                throw cli::UsageError("no preset " + quoted_name(ask.preset) + " in " +
                                      quoted_name(info().display_name) +
                                      (names.empty() ? " (it has none)" : " (presets: " + names + ")"));
            apply_look(s, *look, info());
        }
        // The crop first: it decides how large the image may be.
        for (int pass = 0; pass < 2; ++pass)
            for (const SettingText& t : ask.settings) {
                const SettingKey& key = key_named(t.key);
                if ((key.setting == Setting::Crop) == (pass == 0)) s.set(key.setting, t.text, t.shown, &info());
            }
        s.validate(info(), warn);
        cli::apply_assignments(info(), ask.assignments, s.params, warn, name_);
        return s;
    }

    // Renders; returns the value (H x W), the normal (H x W x 3) or None, the colour (H x W x 3) or None.
    py::tuple render(const Ask& ask, const std::string& normals, bool colour, py::list warnings_out) {
        std::vector<std::string> warnings;
        const RenderSetting s = setting(ask, warnings);
        for (const std::string& w : warnings) warnings_out.append(w);
        RenderRequest request = s.request();
        request.normals = RenderRequest::Normals::Drop;
        if (!normals.empty()) {
            request.normal_from = parse_normal_source(normals, "normals");
            const std::optional<int> bump = bump_slot(info());
            if (request.normal_from == NormalSource::Analytic &&
                !(bump && request.params[static_cast<std::size_t>(*bump)].i != 0))
                throw cli::UsageError(
                    "normals=\"analytic\" needs the plug-in's bump normal: \"Analytic BumpMp\" is off");
            request.normals = RenderRequest::Normals::Keep;
        }
        try {
            output_window(request);
        } catch (const RenderError& e) {
            throw cli::UsageError(std::string("bad crop: ") + e.what());
        }
        if (!s.layers.empty()) return render_layered(s, normals, colour);
        if (colour && !s.value.ramp)
            throw cli::UsageError("colour=True needs a ramp: give ramp=, or a preset that has one");

        RenderResult result;
        {
            py::gil_scoped_release unlocked;
            const auto start = std::chrono::steady_clock::now();
            // With the look's anti-aliasing, as texhost render does (aa 1 is the plain render).
            result = render_supersampled(renderer_->engine(), request, s.aa);
            last_render_seconds_ = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        }
        const auto h = static_cast<py::ssize_t>(result.height), w = static_cast<py::ssize_t>(result.width);
        py::object colour_array = py::none();
        if (colour) {
            // The ramp's linear-light colour of each value, as an OpenEXR image's R, G, B hold it.
            std::vector<float> rgb(result.value.size() * 3);
            {
                py::gil_scoped_release unlocked;
                const double lo = s.value.lo, hi = s.value.hi;
                for (std::size_t k = 0; k < result.value.size(); ++k) {
                    const double f = (static_cast<double>(result.value[k]) - lo) / (hi - lo);
                    const Rgb c = s.value.ramp->linear(f);
                    for (int i = 0; i < 3; ++i) rgb[k * 3 + static_cast<std::size_t>(i)] = static_cast<float>(c[static_cast<std::size_t>(i)]);
                }
            }
            colour_array = owning_array(std::move(rgb), {h, w, 3});
        }
        py::object normal_array = py::none();
        if (!normals.empty()) {
            if (result.normal.empty()) result.normal.assign(result.value.size(), Float3{});
            normal_array = owning_array(std::move(result.normal), {h, w, 3});
        }
        py::object value_array = owning_array(std::move(result.value), {h, w});
        return py::make_tuple(value_array, normal_array, colour_array);
    }

    // A layered look, composed as texhost render composes it: the value is the composite height (an OpenEXR
    // image's Y), the normal that of the composite height, the colour the linear base colour.
    py::tuple render_layered(const RenderSetting& s, const std::string& normals, bool colour) {
        if (normals == "analytic")
            throw cli::UsageError("normals=\"analytic\" is not available for a layered look: its normal is the slope "
                                  "of the composite height (normals=\"height\")");
        // Layers name their plug-ins; they are found beside this texture's plug-in file.
        const std::filesystem::path folder = renderer_->path().parent_path();
        LayerPlugins plugins(
            [folder](const std::string& name) {
                std::string lower = name;
                for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                const std::filesystem::path beside = folder / (lower + ".so");
                std::error_code ec;
                if (!std::filesystem::is_regular_file(beside, ec))
                    throw cli::UsageError("a layer's plug-in " + quoted_name(name) + " is not beside " +
                                          quoted(folder));
                return beside;
            },
            options_);
        LookImages images;
        {
            py::gil_scoped_release unlocked;
            const auto start = std::chrono::steady_clock::now();
            try {
                images = render_look(*renderer_, s, plugins);
            } catch (const LookError& e) {
                throw cli::UsageError(e.what());
            }
            last_render_seconds_ = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        }
        const auto h = static_cast<py::ssize_t>(images.material.height), w = static_cast<py::ssize_t>(images.material.width);
        py::object colour_array = py::none();
        if (colour) colour_array = owning_array(std::move(images.material.base_colour), {h, w, 3});
        py::object normal_array = py::none();
        if (!normals.empty()) normal_array = owning_array(std::move(images.material.normal), {h, w, 3});
        py::object value_array = owning_array(std::move(images.value), {h, w});
        return py::make_tuple(value_array, normal_array, colour_array);
    }

    // Evaluates the plug-in at every point; returns the values (N) and the normals (N x 3).
    py::tuple evaluate(const Ask& ask, py::object points_obj, py::object dx_obj, py::object dy_obj, bool isolated,
                       py::list warnings_out) {
        std::vector<std::string> warnings;
        const RenderSetting s = setting(ask, warnings);
        for (const std::string& w : warnings) warnings_out.append(w);
        const auto points = float_rows(points_obj, "points", -1);
        const py::ssize_t n = points.shape(0);
        std::optional<py::array_t<float>> dx, dy;
        if (!dx_obj.is_none()) dx = float_rows(dx_obj, "dx", n);
        if (!dy_obj.is_none()) dy = float_rows(dy_obj, "dy", n);
        if (dx.has_value() != dy.has_value()) throw cli::UsageError("give dx and dy together, or neither");

        Job job;
        job.count = static_cast<std::size_t>(n);
        job.points = reinterpret_cast<const Float3*>(points.data());
        job.dx = dx ? reinterpret_cast<const Float3*>(dx->data()) : nullptr;
        job.dy = dy ? reinterpret_cast<const Float3*>(dy->data()) : nullptr;
        job.dx_each = dx && dx->ndim() == 2;
        job.dy_each = dy && dy->ndim() == 2;
        job.subtype = s.subtype;
        job.params = s.params;
        job.seed = s.seed;
        job.threads = std::min(s.threads == 0 ? available_cores() : s.threads, kMaxThreads);
        job.time_limit = s.time_limit;

        // NumPy's memory, not yet written: every element is written by the calls.
        py::array_t<float> values({n});
        py::array_t<float> normals({n, py::ssize_t{3}});
        float* const value_out = values.mutable_data();
        Float3* const normal_out = reinterpret_cast<Float3*>(normals.mutable_data());
        {
            py::gil_scoped_release unlocked;
            if (isolated)
                evaluate_in_child(job, value_out, normal_out);
            else
                evaluate_here(job, value_out, normal_out);
        }
        return py::make_tuple(values, normals);
    }

    // Seconds that `count` plain calls of the plug-in take on one thread (the cost evaluate() is compared with in
    // the benchmark): the entry point called in a loop over the points, the value read after each call.
    double time_plain_calls(py::object points_obj) {
        const auto points = float_rows(points_obj, "points", -1);
        const auto* p = reinterpret_cast<const Float3*>(points.data());
        const std::size_t n = static_cast<std::size_t>(points.shape(0));
        py::gil_scoped_release unlocked;
        std::lock_guard<std::mutex> lock(mutex_);
        open_instances(1);
        ParamValues block = defaults_;
        const PluginDoitFn doit = instances_.front().doit();
        const float* rb = instances_.front().result_block();
        volatile float sink = 0.0f;
        const auto start = std::chrono::steady_clock::now();
        for (std::size_t k = 0; k < n; ++k) {
            Float3 point = p[k];
            doit(0, block.data(), &point, nullptr, nullptr);
            sink = rb[RESULT_SLOT_VALUE];
        }
        (void)sink;
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }

  private:
    struct Job {
        std::size_t count = 0;
        const Float3* points = nullptr;
        const Float3* dx = nullptr;
        const Float3* dy = nullptr;
        bool dx_each = false, dy_each = false;  // one vector per point, or one for all
        int subtype = 0;
        ParamValues params;
        uint64_t seed = 0;
        int threads = 1;
        double time_limit = 0.0;
    };

    // Points (or offset vectors) as float32 rows of three: (N, 3), or for offsets also (3,) for every point.
    static py::array_t<float> float_rows(py::object obj, const char* what, py::ssize_t rows) {
        if (!py::isinstance<py::array>(obj))
            throw ArgumentTypeError(std::string(what) + " must be a NumPy array of float32, shape (N, 3)");
        py::array a = obj;
        if (!a.dtype().is(py::dtype::of<float>()))
            throw ArgumentTypeError(std::string(what) + " must be float32, not " +
                                    std::string(py::str(a.dtype())) + " (convert with .astype(numpy.float32))");
        const bool one = rows >= 0 && a.ndim() == 1 && a.shape(0) == 3;
        if (!one && (a.ndim() != 2 || a.shape(1) != 3 || (rows >= 0 && a.shape(0) != rows)))
            throw cli::UsageError(std::string(what) + " must have shape (N, 3)" +
                                  (rows >= 0 ? " with N = " + std::to_string(rows) + " as the points, or (3,)" : ""));
        return py::array_t<float, py::array::c_style | py::array::forcecast>::ensure(a);
    }

    // Private instances of the plug-in, one per thread, opened from one read of the file and kept between calls.
    void open_instances(int count) { open_instances(count, file_, instances_); }
    void open_instances(int count, std::shared_ptr<const PluginFile>& file, std::vector<Plugin>& instances) const {
        if (!file) file = PluginFile::read(renderer_->path());
        while (static_cast<int>(instances.size()) < count) instances.push_back(Plugin::open(file));
    }

    // Whether the calls oversample: offset vectors are passed and the plug-in's "OSA" is above 1.
    bool oversampled(const Job& job) const {
        const std::optional<int> osa = osa_slot(info());
        return job.dx && osa && job.params[static_cast<std::size_t>(*osa)].i > 1;
    }

    void evaluate_here(const Job& job, float* values, Float3* normals) {
        std::lock_guard<std::mutex> lock(mutex_);
        run_calls(job, values, normals, file_, instances_);
    }

    // The calls themselves, on job.threads private instances. Points are handed out in runs of kSeedRun; each run
    // seeds the jitter of an oversampling plug-in from the job's seed and its place, so the results do not depend
    // on the thread count.
    void run_calls(const Job& job, float* values, Float3* normals, std::shared_ptr<const PluginFile>& file,
                   std::vector<Plugin>& instances) const {
        open_instances(1, file, instances);
        if (oversampled(job))
            if (std::string fault = thread_rand_fault(instances.front(), job.subtype, job.params); !fault.empty())
                throw cli::UsageError(
                    "the oversampling plug-in " + name_ +
                    " would draw its jitter from the C library's rand() in this process, so the values would "
                    "depend on thread timing; pass OSA=1 or no dx and dy (a render, run in texhost's worker "
                    "process, oversamples reproducibly)");
        constexpr std::size_t kRunsPerTake = 16;
        const std::size_t runs = (job.count + kSeedRun - 1) / kSeedRun;
        const int threads = static_cast<int>(std::max<std::size_t>(
            1, std::min<std::size_t>(static_cast<std::size_t>(std::max(job.threads, 1)),
                                     (runs + kRunsPerTake - 1) / kRunsPerTake)));
        open_instances(threads, file, instances);
        std::atomic<std::size_t> next{0};
        auto work = [&](int t) {
            const Plugin& plugin = instances[static_cast<std::size_t>(t)];
            const PluginDoitFn doit = plugin.doit();
            const float* rb = plugin.result_block();
            ParamValues block = job.params;
            for (;;) {
                const std::size_t first = next.fetch_add(kRunsPerTake);
                if (first >= runs) break;
                for (std::size_t run = first; run < std::min(runs, first + kRunsPerTake); ++run) {
                    seed_thread_rand_lazily(run_seed(job.seed, static_cast<uint32_t>(run), 0));
                    const std::size_t end = std::min(job.count, (run + 1) * kSeedRun);
                    for (std::size_t k = run * kSeedRun; k < end; ++k) {
                        Float3 point = job.points[k];
                        Float3 dx{}, dy{};
                        if (job.dx) dx = job.dx[job.dx_each ? k : 0], dy = job.dy[job.dy_each ? k : 0];
                        const int rc = doit(job.subtype, block.data(), &point, job.dx ? &dx : nullptr,
                                            job.dy ? &dy : nullptr);
                        // The ResultBlock is read right after the call, before this instance is called again.
                        values[k] = rb[RESULT_SLOT_VALUE];
                        normals[k] = rc == TEX_DOIT_VALUE_AND_NORMAL
                                         ? Float3{rb[RESULT_SLOT_NORMAL_X], rb[RESULT_SLOT_NORMAL_Y], rb[RESULT_SLOT_NORMAL_Z]}
                                         : Float3{};
                    }
                }
            }
        };
        if (threads == 1) {
            work(0);
            return;
        }
        std::vector<std::thread> pool;
        for (int t = 0; t < threads; ++t) pool.emplace_back(work, t);
        for (std::thread& th : pool) th.join();
    }

    // The same in a child process forked for the call: its results come back through shared memory, and how it
    // ends (a signal, an exit before its last point, the time limit) fails the call. The child opens its own
    // instances and takes no lock: it is a copy of this process with one thread, whatever the others held.
    void evaluate_in_child(const Job& job, float* values, Float3* normals) {
        constexpr std::size_t kMessageBytes = 2048;  // a refusal's message, from the child
        const std::size_t result_bytes = job.count * (sizeof(float) + sizeof(Float3));
        const std::size_t bytes = result_bytes + kMessageBytes;
        void* shared = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (shared == MAP_FAILED) throw std::runtime_error("no memory for the evaluation's results");
        const std::unique_ptr<void, std::function<void(void*)>> unmap(shared, [bytes](void* p) { ::munmap(p, bytes); });
        auto* out_values = static_cast<float*>(shared);
        auto* out_normals = reinterpret_cast<Float3*>(out_values + job.count);
        char* message = static_cast<char*>(shared) + result_bytes;

        const pid_t child = ::fork();
        if (child < 0) throw std::runtime_error("cannot start a process for the evaluation");
        if (child == 0) {
            // Its own process group, so that whatever the plug-in starts ends with it; a fault ends it by its
            // signal (the interpreter's fault handler, inherited, would report it as the interpreter's own).
            ::setpgid(0, 0);
            for (const int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) ::signal(sig, SIG_DFL);
            try {
                std::shared_ptr<const PluginFile> file;
                std::vector<Plugin> instances;
                run_calls(job, out_values, out_normals, file, instances);
            } catch (const std::exception& e) {
                std::strncpy(message + 1, e.what(), kMessageBytes - 2);
                ::_exit(kRefused);
            }
            message[0] = 1;  // done: an exit before this, even with status 0, is a failure
            ::_exit(0);
        }
        ::setpgid(child, child);
        const auto start = std::chrono::steady_clock::now();
        int status = 0;
        for (;;) {
            if (::waitpid(child, &status, WNOHANG) == child) break;
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            if (job.time_limit > 0.0 && seconds > job.time_limit) {
                ::kill(-child, SIGKILL);
                ::kill(child, SIGKILL);
                ::waitpid(child, &status, 0);
                throw RenderStopped(RenderStopped::Reason::TimeLimit,
                                    "the plug-in " + name_ + " did not finish within the time limit of " +
                                        number_text(job.time_limit) + " s: its process was stopped");
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(seconds < 0.05 ? 1 : 10));
        }
        ::kill(-child, SIGKILL);  // what the plug-in may have left running
        if (WIFSIGNALED(status)) {
            const int sig = WTERMSIG(status);
            const char* abbrev = sigabbrev_np(sig);
            throw ChildFailure("the plug-in " + name_ + " crashed: SIG" + std::string(abbrev ? abbrev : "?") + " (" +
                               strsignal(sig) + ")");
        }
        if (WIFEXITED(status) && WEXITSTATUS(status) == kRefused && message[1] != '\0')
            throw cli::UsageError(printable(std::string_view(message + 1, strnlen(message + 1, kMessageBytes - 1))));
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || message[0] != 1)
            throw ChildFailure("the plug-in " + name_ + " ended its process (exit status " +
                               std::to_string(WEXITSTATUS(status)) + ") before it was done");
        std::memcpy(values, out_values, job.count * sizeof(float));
        std::memcpy(normals, out_normals, job.count * sizeof(Float3));
    }

    static constexpr int kRefused = 101;  // the child's exit status when it refused the job before any call

    std::string name_;
    std::atomic<double> last_render_seconds_{0.0};  // written by renders on any thread
    std::unique_ptr<Renderer> renderer_;
    RendererOptions options_;  // how every plug-in of a render runs (a layered look's layers too)
    ParamValues defaults_;
    PluginData data_;
    std::mutex mutex_;  // the instances below, one evaluation at a time
    std::shared_ptr<const PluginFile> file_;
    std::vector<Plugin> instances_;
};

Ask make_ask(const std::string& preset, const std::vector<std::tuple<std::string, std::string, std::string>>& settings,
             const std::vector<std::string>& assignments) {
    Ask ask;
    ask.preset = preset;
    for (const auto& [key, shown, text] : settings) ask.settings.push_back({key, shown, text});
    ask.assignments = assignments;
    return ask;
}

void translate(std::exception_ptr p) {
    try {
        if (p) std::rethrow_exception(p);
    } catch (const RenderStopped& e) {
        PyErr_SetString(e.reason() == RenderStopped::Reason::TimeLimit ? g_time_limit : PyExc_RuntimeError, e.what());
    } catch (const PluginFailure& e) {
        PyErr_SetString(g_plugin_crashed, e.what());
    } catch (const ChildFailure& e) {
        PyErr_SetString(g_plugin_crashed, e.what());
    } catch (const LoadError& e) {
        PyErr_SetString(g_load_error, e.what());
    } catch (const ArgumentTypeError& e) {
        PyErr_SetString(PyExc_TypeError, e.what());
    } catch (const SettingError& e) {
        PyErr_SetString(PyExc_ValueError, e.what());
    } catch (const cli::UsageError& e) {
        PyErr_SetString(PyExc_ValueError, e.what());
    } catch (const ParamError& e) {
        PyErr_SetString(PyExc_ValueError, e.what());
    } catch (const LookError& e) {
        PyErr_SetString(PyExc_ValueError, e.what());
    } catch (const RenderError& e) {
        PyErr_SetString(PyExc_ValueError, e.what());
    }
}

}  // namespace

PYBIND11_MODULE(_proctex, m) {
    m.doc() = "The engine of the proctex package: texhost's host library (see the proctex package for the API).";
    m.attr("available_cores") = available_cores();

    // The exception types are the package's (proctex/_errors.py); the package passes them in before any call.
    m.def("set_errors", [](py::object crashed, py::object time_limit, py::object load_error) {
        g_plugin_crashed = crashed.release().ptr();
        g_time_limit = time_limit.release().ptr();
        g_load_error = load_error.release().ptr();
    });
    py::register_exception_translator(&translate);

    m.def("setting_keys", [] {
        py::list keys;
        for (const SettingKey& k : setting_keys())
            keys.append(py::make_tuple(std::string(k.key), std::string(k.value), std::string(k.help)));
        return keys;
    }, "The render setting's key table: (key, value form, help) for each setting.");

    m.def("find_plugins", [](const std::string& dir) {
        std::vector<std::string> files;
        for (const auto& p : find_plugins(dir)) files.push_back(p.string());
        return files;
    });

    py::class_<Texture>(m, "Texture")
        .def(py::init<const std::string&, const std::string&, const std::string&, double>(), py::arg("path"),
             py::arg("worker_program"), py::arg("presets_dir"), py::arg("load_time_limit"))
        .def_property_readonly("path", &Texture::path)
        .def_property_readonly("display_name", [](const Texture& t) { return printable(t.info().display_name); })
        .def("describe", &Texture::describe)
        .def("render",
             [](Texture& t, const std::string& preset,
                const std::vector<std::tuple<std::string, std::string, std::string>>& settings,
                const std::vector<std::string>& assignments, const std::string& normals, bool colour,
                py::list warnings) {
                 return t.render(make_ask(preset, settings, assignments), normals, colour, warnings);
             })
        .def("evaluate",
             [](Texture& t, const std::string& preset,
                const std::vector<std::tuple<std::string, std::string, std::string>>& settings,
                const std::vector<std::string>& assignments, py::object points, py::object dx, py::object dy,
                bool isolated, py::list warnings) {
                 return t.evaluate(make_ask(preset, settings, assignments), points, dx, dy, isolated, warnings);
             })
        .def("time_plain_calls", &Texture::time_plain_calls)
        .def_property_readonly("last_render_seconds", &Texture::last_render_seconds);
}
