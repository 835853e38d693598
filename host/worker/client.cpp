#include "host/worker/client.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "host/base/text.h"
#include "host/worker/child.h"
#include "host/render/deadline.h"
#include "host/worker/protocol.h"
#include "host/worker/stderr_relay.h"
#include "host/worker/worker_process.h"

namespace texhost {

namespace {

using namespace worker;
using Clock = std::chrono::steady_clock;

// How long a worker may take to stop after a cancel, or past its time limit, before it is killed.
constexpr double kStopGraceSeconds = 1.0;

double seconds_between(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

std::string seconds_text(double s) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", s);
    return buf;
}

// Waits until `until` for the worker's next message, watching its process beside its connection: a worker that has
// ended is Closed once no message of its is left, even while a descendant still holds its connection open. Where
// the kernel has no pidfd the process is looked at every 50 ms instead.
Waited next_message(const Process& p, Clock::time_point until, std::string* out) {
    for (;;) {
        const Clock::time_point now = Clock::now();
        if (now >= until) return Waited::Timeout;
        const double left = std::min(seconds_between(now, until), p.pidfd >= 0 ? 3600.0 : 0.05);
        pollfd ready[2] = {{p.sock, POLLIN, 0}, {p.pidfd, POLLIN, 0}};
        if (::poll(ready, 2, static_cast<int>(left * 1000.0) + 1) < 0 && errno != EINTR) return Waited::Closed;
        if (ready[0].revents != 0) return wait_message(p.sock, 0.0, out);
        if (has_ended(p)) return wait_message(p.sock, 0.0, out) == Waited::Message ? Waited::Message : Waited::Closed;
    }
}

}  // namespace

struct WorkerClient::Impl {
    std::filesystem::path plugin;
    RendererOptions options;
    PluginInfo info;         // the first worker's descriptor, never changed afterwards
    bool have_info = false;
    Process process;
    std::unique_ptr<StderrRelay> relay;  // the worker's stderr, passed on
    std::uint32_t next_id = 0;
    std::mutex mutex;

    std::string name() const {
        return "plug-in " + quoted(plugin) + (have_info ? " (" + printable(info.display_name) + ")" : std::string());
    }

    // The malformed message's error, naming the plug-in whose worker sent it: only a plug-in writes such a thing.
    PluginFailure malformed() const {
        return PluginFailure("the render worker for " + quoted(plugin) + " sent a malformed message");
    }

    // Ends the worker, everything it started, and the passing on of its stderr.
    void stop() {
        end_process(process);
        relay.reset();
    }

    // A worker with the plug-in loaded, within `limit` seconds (0: no limit; `limit_text` says whose limit it is).
    // Throws LoadError when the plug-in cannot be loaded in time (or the worker ends while loading it), RenderError
    // when no worker starts.
    void start(double limit, const std::string& limit_text) {
        process = spawn_worker(options.worker_program);
        relay = std::make_unique<StderrRelay>(process.stderr_fd, "texhost: plug-in " + quoted(plugin) + ": ");
        process.stderr_fd = -1;
        std::string message;
        Waited waited = Waited::Closed;
        if (send_message(process.sock, Writer(Msg::Open).str(plugin.string())))
            waited = next_message(process, deadline_after(Clock::now(), limit), &message);
        if (waited != Waited::Message) {
            const std::string how = waited == Waited::Timeout
                                        ? " did not finish loading within " + limit_text + ", so its process was stopped"
                                        : " is not a loadable plug-in: it " + how_it_ended(process, "while loading");
            stop();
            throw LoadError(quoted(plugin) + how);
        }
        try {
            Reader r(message);
            const Msg type = r.type();
            if (type == Msg::LoadFailed) {
                const std::string why = r.str();
                stop();
                throw LoadError(why);
            }
            if (type != Msg::Info) throw ProtocolError();
            PluginInfo loaded = read_info(r);
            // The descriptor is set once, by the first worker, and never changed: callers hold it and have checked
            // requests against it. A fresh worker (after one ended with a failure) loads the file again; a
            // descriptor that differs in any field is another plug-in, refused for as long as it differs.
            if (have_info) {
                if (const std::optional<std::string> change = descriptor_change(info, loaded)) {
                    stop();
                    throw LoadError(name() + " changed since it was loaded: " + *change +
                                    "; load it again to use the new version");
                }
                return;
            }
            info = std::move(loaded);
            have_info = true;
        } catch (const ProtocolError&) {
            stop();
            throw malformed();
        }
    }
    void start() {
        const double limit = options.load_time_limit;
        start(limit, seconds_text(limit) + " s");
    }
};

WorkerClient::WorkerClient(const std::filesystem::path& plugin, const RendererOptions& options)
    : impl_(std::make_unique<Impl>()) {
    impl_->plugin = plugin;
    impl_->options = options;
    impl_->start();
}

WorkerClient::~WorkerClient() { impl_->stop(); }

const std::filesystem::path& WorkerClient::path() const { return impl_->plugin; }
const PluginInfo& WorkerClient::info() const { return impl_->info; }

namespace {

// The parent's side of the image pipe: the bytes of each band in turn (kBandRows rows of the output window, the
// last one shorter; values, then normals when the bands carry them), handed to the sink once a band is whole.
class BandReader {
  public:
    BandReader(const Window& out, bool normals, BandSink& sink)
        : out_(out), normals_(normals), sink_(sink), bands_((out.height + kBandRows - 1) / kBandRows) {
        const std::size_t n = static_cast<std::size_t>(kBandRows) * static_cast<std::size_t>(out.width);
        try {
            values_.resize(n);
            if (normals) normal_values_.resize(n);
        } catch (const std::bad_alloc&) {
            throw RenderError("not enough memory for a band of " + std::to_string(out.width) + " pixels");
        }
        start_band();
    }

    bool complete() const { return band_ == bands_; }

    // Reads what the (non-blocking) pipe holds now. Hands every band that is whole to the sink (what the sink throws
    // passes through). False when the pipe ended before the last band.
    bool read(int fd) {
        while (!complete()) {
            const ssize_t n = ::read(fd, part_, left_);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && errno == EAGAIN) return true;
            if (n <= 0) return false;
            part_ += n;
            left_ -= static_cast<std::size_t>(n);
            if (left_ > 0) continue;  // the next read says whether more is there
            if (in_values_ && normals_) {
                in_values_ = false;
                part_ = reinterpret_cast<char*>(normal_values_.data());
                left_ = pixels() * sizeof(Float3);
                continue;
            }
            sink_.write(RowBand{band_ * kBandRows, rows(), out_.width, values_.data(),
                                normals_ ? normal_values_.data() : nullptr});
            ++band_;
            start_band();
        }
        return true;
    }

  private:
    int rows() const { return std::min(kBandRows, out_.height - band_ * kBandRows); }
    std::size_t pixels() const { return static_cast<std::size_t>(rows()) * static_cast<std::size_t>(out_.width); }
    void start_band() {
        if (complete()) return;
        in_values_ = true;
        part_ = reinterpret_cast<char*>(values_.data());
        left_ = pixels() * sizeof(float);
    }

    Window out_;
    bool normals_;
    BandSink& sink_;
    int bands_;
    int band_ = 0;
    std::vector<float> values_;
    std::vector<Float3> normal_values_;
    bool in_values_ = true;
    char* part_ = nullptr;  // where the next bytes of the band go
    std::size_t left_ = 0;  // bytes of the current part still to come
};

}  // namespace

RenderStats WorkerClient::render(const RenderRequest& request, BandSink& sink) {
    Impl& w = *impl_;
    std::lock_guard<std::mutex> lock(w.mutex);
    // The worker checks the whole request; here only what the bands' size depends on.
    const Window out = output_window(request);
    if (out.width < 1 || out.height < 1 || out.width > kMaxImageSide || out.height > kMaxImageSide)
        throw RenderError("image size " + std::to_string(out.width) + "x" + std::to_string(out.height) +
                          " is out of range (each side 1 to " + std::to_string(kMaxImageSide) + ")");
    // The last worker ended with a failure: a fresh one, whose loading counts against the render's time limit.
    RenderRequest sent = request;
    if (w.process.pid < 0) {
        const Clock::time_point loading = Clock::now();
        if (request.time_limit > 0.0)
            w.start(std::max(request.time_limit - request.time_used, 1e-6),
                    "the time limit of " + seconds_text(request.time_limit) + " s");
        else
            w.start();
        sent.time_used += seconds_between(loading, Clock::now());
    }
    const bool normals = renders_normals(w.info, request);

    // The pipe the image comes back through; the worker gets its write end with the request.
    int pipe_ends[2];
    if (::pipe2(pipe_ends, O_CLOEXEC) != 0)
        throw RenderError(std::string("cannot start a render: ") + std::strerror(errno));
    ::fcntl(pipe_ends[1], F_SETPIPE_SZ, 1 << 20);  // fewer, larger copies where permitted
    ::fcntl(pipe_ends[0], F_SETFL, O_NONBLOCK);    // read what is there, between looks at the socket
    struct Close {
        int fd;
        ~Close() {
            if (fd >= 0) ::close(fd);
        }
    } image{pipe_ends[0]}, image_write_end{pipe_ends[1]};

    const std::uint32_t id = ++w.next_id;
    Writer job(Msg::Render);
    job.u32(id);
    encode_request(job, sent);
    auto fail = [&](const std::string& during) {
        const std::string message = w.name() + " " + how_it_ended(w.process, during);
        w.stop();
        return PluginFailure(message);
    };
    const bool handed_over = send_message(w.process.sock, job, image_write_end.fd);
    ::close(image_write_end.fd);  // the worker's copy is the only write end: its end is the pipe's end
    image_write_end.fd = -1;
    if (!handed_over) throw fail("before rendering");

    BandReader bands(out, normals, sink);
    // The sink's failure ends the worker (it may be blocked writing into the pipe) and passes through.
    auto read_bands = [&] {
        try {
            return bands.read(image.fd);
        } catch (...) {
            w.stop();
            throw;
        }
    };
    bool pipe_open = true;
    const Clock::time_point start = Clock::now();
    // The worker is killed a moment past what is left of the time limit (it stops on its own at the limit).
    const Clock::time_point kill_at =
        request.time_limit > 0.0 ? deadline_after(start, request.time_limit - sent.time_used + kStopGraceSeconds)
                                 : Clock::time_point::max();
    std::optional<Clock::time_point> cancelled_at;
    std::exception_ptr progress_error;
    for (;;) {
        // Cancellation is passed on at once; a worker that has not stopped a moment after a cancel or past its time
        // limit is stuck inside a plug-in call and is killed.
        const Clock::time_point now = Clock::now();
        if (!cancelled_at && request.stop.stop_requested()) {
            cancelled_at = now;
            send_message(w.process.sock, Writer(Msg::Cancel).u32(id));
        }
        if (cancelled_at && seconds_between(*cancelled_at, now) > kStopGraceSeconds) {
            w.stop();
            throw RenderStopped(RenderStopped::Reason::Cancelled,
                                "the render was cancelled; " + w.name() + " did not return, so its process was stopped");
        }
        if (now > kill_at) {
            w.stop();
            throw RenderStopped(RenderStopped::Reason::TimeLimit,
                                w.name() + " did not finish within the time limit of " +
                                    seconds_text(request.time_limit) + " s, so its process was stopped");
        }

        // The bands as they come, the worker's messages, and the worker's process itself: its end is noticed at
        // once (pidfd), even when a descendant still holds its connection. Progress arrives at the request's
        // interval from the worker, and this loop looks at the stop token and the time limit more often.
        pollfd ready[3] = {{w.process.sock, POLLIN, 0}, {pipe_open ? image.fd : -1, POLLIN, 0}, {w.process.pidfd, POLLIN, 0}};
        int n;
        do {
            n = ::poll(ready, 3, 50);
        } while (n < 0 && errno == EINTR);
        if (pipe_open && (ready[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0)
            pipe_open = read_bands() && !bands.complete();
        std::string message;
        const Waited waited = (ready[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0
                                  ? wait_message(w.process.sock, 0.0, &message)
                                  : Waited::Timeout;
        if (waited == Waited::Closed) throw fail("while rendering");
        if (waited == Waited::Timeout) {
            // No message: a worker that has ended has nothing more to say.
            if (has_ended(w.process) && wait_message(w.process.sock, 0.0, &message) != Waited::Message)
                throw fail("while rendering");
            if (message.empty()) continue;
        }
        try {
            Reader r(message);
            switch (r.type()) {
                case Msg::Progress: {
                    RenderProgress p;
                    p.rows_done = r.i32();
                    p.rows_total = r.i32();
                    p.seconds = r.f64();
                    if (request.progress && !progress_error) {
                        try {
                            request.progress(p);
                        } catch (...) {
                            progress_error = std::current_exception();
                        }
                    }
                    break;
                }
                case Msg::Failed: {
                    const auto kind = static_cast<Failure>(r.u32());
                    const std::string why = r.str();
                    sweep_descendants(w.process);
                    if (kind == Failure::Cancelled) throw RenderStopped(RenderStopped::Reason::Cancelled, why);
                    if (kind == Failure::TimeLimit) throw RenderStopped(RenderStopped::Reason::TimeLimit, why);
                    if (kind == Failure::Load) throw LoadError(why);
                    throw RenderError(why);
                }
                case Msg::Done: {
                    RenderStats stats;
                    stats.width = out.width;
                    stats.height = out.height;
                    stats.threads_used = r.i32();
                    stats.seconds = r.f64();
                    stats.normals = r.u32() != 0;
                    stats.returned_normal = r.u32() != 0;
                    if (stats.normals != normals) throw ProtocolError();
                    // The worker wrote every band before it said Done, so what is left of the image is in the
                    // pipe's buffer: read without waiting (a pipe that a plug-in's child keeps open never ends).
                    if (!read_bands() || !bands.complete()) throw fail("while handing over the image");
                    // Nothing a plug-in started during the render outlives it.
                    sweep_descendants(w.process);
                    sink.finish();
                    if (progress_error) std::rethrow_exception(progress_error);
                    return stats;
                }
                default: throw ProtocolError();
            }
        } catch (const ProtocolError&) {
            w.stop();
            throw w.malformed();
        }
    }
}

}  // namespace texhost
