#include "host/worker/client.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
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
#include <thread>
#include <vector>

#include "host/base/text.h"
#include "host/worker/child.h"
#include "host/worker/protocol.h"

extern char** environ;

namespace texhost {

namespace {

using namespace worker;
using Clock = std::chrono::steady_clock;

// How long a worker may take to stop after a cancel, or past its time limit, before it is killed.
constexpr double kStopGraceSeconds = 1.0;

// ---- Starting, watching and ending a worker --------------------------------------------------------------------

struct Process {
    pid_t pid = -1;
    int sock = -1;
};

// Under AddressSanitizer the worker must die of a plug-in's signal as it would without it, not report and exit.
std::vector<std::string> worker_environment() {
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e) env.emplace_back(*e);
#if defined(__SANITIZE_ADDRESS__)
    const std::string keep = ":handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:handle_abort=0";
    bool found = false;
    for (std::string& e : env)
        if (e.starts_with("ASAN_OPTIONS=")) e += keep, found = true;
    if (!found) env.push_back("ASAN_OPTIONS=" + keep.substr(1));
#endif
    return env;
}

Process spawn_worker(const std::filesystem::path& program) {
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0)
        throw RenderError(std::string("cannot start a render worker: ") + std::strerror(errno));
    // Above the standard descriptors, so that the dup2 to 3 is a real copy (which clears close-on-exec).
    const int child_end = ::fcntl(pair[1], F_DUPFD_CLOEXEC, 10);
    ::close(pair[1]);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, child_end, kWorkerSocket);
    // A plug-in that prints must not mix its text into the program's output (texhost info --json > file).
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    std::string program_name = program.string();
    std::string flag = kRenderWorkerFlag;
    char* argv[] = {program_name.data(), flag.data(), nullptr};
    std::vector<std::string> env = worker_environment();
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    const int error = child_end < 0 ? errno
                                    : posix_spawn(&pid, program_name.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (child_end >= 0) ::close(child_end);
    if (error != 0) {
        ::close(pair[0]);
        throw RenderError("cannot start a render worker (" + quoted(program) + "): " + std::strerror(error));
    }
    return Process{pid, pair[0]};
}

std::string signal_text(int sig) {
    const char* abbrev = sigabbrev_np(sig);
    const char* description = sigdescr_np(sig);
    std::string text = abbrev ? std::string("SIG") + abbrev : "signal " + std::to_string(sig);
    if (description) text += std::string(" (") + description + ")";
    return text;
}

// How a worker whose socket closed `during` something ended. Waits a moment for it (a plug-in may close the socket
// and go on), then kills it.
std::string how_it_ended(Process& p, const std::string& during) {
    int status = 0;
    pid_t got = 0;
    for (int k = 0; k < 100 && (got = ::waitpid(p.pid, &status, WNOHANG)) == 0; ++k)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (got == 0) {
        ::kill(p.pid, SIGKILL);
        ::waitpid(p.pid, &status, 0);
        p.pid = -1;
        return "closed its connection to texhost " + during + ", so its process was stopped";
    }
    p.pid = -1;
    if (got > 0 && WIFSIGNALED(status)) return "crashed " + during + ": " + signal_text(WTERMSIG(status));
    const std::string code = got > 0 ? " (exit status " + std::to_string(WEXITSTATUS(status)) + ")" : "";
    return "ended its process " + during + code + ", before it was done";
}

void end_process(Process& p) {
    if (p.sock >= 0) ::close(p.sock);
    if (p.pid > 0) {
        ::kill(p.pid, SIGKILL);
        while (::waitpid(p.pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    p = Process{};
}

double seconds_between(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

std::string seconds_text(double s) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", s);
    return buf;
}

}  // namespace

struct WorkerClient::Impl {
    std::filesystem::path plugin;
    RendererOptions options;
    PluginInfo info;         // the first worker's descriptor, never changed afterwards
    bool have_info = false;
    Process process;
    std::uint32_t next_id = 0;
    std::mutex mutex;

    std::string name() const {
        return "plug-in " + quoted(plugin) + (have_info ? " (" + printable(info.display_name) + ")" : std::string());
    }

    // A worker with the plug-in loaded. Throws LoadError when the plug-in cannot be loaded (or the worker ends while
    // loading it), RenderError when no worker starts.
    void start() {
        process = spawn_worker(options.worker_program);
        std::string message;
        Waited waited = Waited::Closed;
        if (send_message(process.sock, Writer(Msg::Open).str(plugin.string())))
            waited = wait_message(process.sock, options.load_time_limit > 0 ? options.load_time_limit : -1.0, &message);
        if (waited != Waited::Message) {
            const std::string how = waited == Waited::Timeout
                                        ? "it did not finish loading within " + seconds_text(options.load_time_limit) + " s"
                                        : "it " + how_it_ended(process, "while loading");
            end_process(process);
            throw LoadError(quoted(plugin) + " is not a loadable plug-in: " + how);
        }
        try {
            Reader r(message);
            const Msg type = r.type();
            if (type == Msg::LoadFailed) {
                const std::string why = r.str();
                end_process(process);
                throw LoadError(why);
            }
            if (type != Msg::Info) throw ProtocolError();
            PluginInfo loaded = read_info(r);
            // The descriptor is set once, by the first worker, and never changed: callers hold it and have checked
            // requests against it. A fresh worker (after one ended with a failure) loads the file again; a
            // descriptor that differs in any field is another plug-in, refused for as long as it differs.
            if (have_info) {
                if (const std::optional<std::string> change = descriptor_change(info, loaded)) {
                    end_process(process);
                    throw LoadError(name() + " changed since it was loaded: " + *change +
                                    "; load it again to use the new version");
                }
                return;
            }
            info = std::move(loaded);
            have_info = true;
        } catch (const ProtocolError& e) {
            end_process(process);
            throw RenderError(e.what());
        }
    }
};

WorkerClient::WorkerClient(const std::filesystem::path& plugin, const RendererOptions& options)
    : impl_(std::make_unique<Impl>()) {
    impl_->plugin = plugin;
    impl_->options = options;
    impl_->start();
}

WorkerClient::~WorkerClient() { end_process(impl_->process); }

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

    // Reads what the pipe holds now (or, with `wait`, everything up to the last band). Hands every band that is
    // whole to the sink (what the sink throws passes through). False when the pipe ended first.
    bool read(int fd, bool wait) {
        while (!complete()) {
            const ssize_t n = ::read(fd, part_, left_);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && errno == EAGAIN && !wait) return true;
            if (n <= 0) return false;
            part_ += n;
            left_ -= static_cast<std::size_t>(n);
            if (left_ > 0) {
                if (!wait) return true;
                continue;
            }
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
    if (w.process.pid < 0) w.start();  // the last worker ended with a failure: a fresh one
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
    encode_request(job, request);
    auto fail = [&](const std::string& during) {
        const std::string message = w.name() + " " + how_it_ended(w.process, during);
        end_process(w.process);
        return PluginFailure(message);
    };
    const bool sent = send_message(w.process.sock, job, image_write_end.fd);
    ::close(image_write_end.fd);  // the worker's copy is the only write end: its end is the pipe's end
    image_write_end.fd = -1;
    if (!sent) throw fail("before rendering");

    BandReader bands(out, normals, sink);
    // The sink's failure ends the worker (it may be blocked writing into the pipe) and passes through.
    auto read_bands = [&](bool wait) {
        try {
            return bands.read(image.fd, wait);
        } catch (...) {
            end_process(w.process);
            throw;
        }
    };
    bool pipe_open = true;
    const Clock::time_point start = Clock::now();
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
            end_process(w.process);
            throw RenderStopped(RenderStopped::Reason::Cancelled,
                                "the render was cancelled; " + w.name() + " did not return, so its process was stopped");
        }
        if (request.time_limit > 0.0 && seconds_between(start, now) > request.time_limit + kStopGraceSeconds) {
            end_process(w.process);
            throw RenderStopped(RenderStopped::Reason::TimeLimit,
                                w.name() + " did not finish within the time limit of " +
                                    seconds_text(request.time_limit) + " s, so its process was stopped");
        }

        // The bands as they come; progress arrives at the request's interval from the worker, and this loop looks at
        // the stop token and the time limit more often.
        pollfd ready[2] = {{w.process.sock, POLLIN, 0}, {pipe_open ? image.fd : -1, POLLIN, 0}};
        int n;
        do {
            n = ::poll(ready, 2, 50);
        } while (n < 0 && errno == EINTR);
        if (n <= 0) continue;
        if (pipe_open && (ready[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0)
            pipe_open = read_bands(false) && !bands.complete();
        if ((ready[0].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
        std::string message;
        const Waited waited = wait_message(w.process.sock, 0.0, &message);
        if (waited == Waited::Timeout) continue;
        if (waited == Waited::Closed) throw fail("while rendering");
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
                    // The last bands may still be in the pipe.
                    ::fcntl(image.fd, F_SETFL, 0);
                    if (!read_bands(true) || !bands.complete()) throw fail("while handing over the image");
                    sink.finish();
                    if (progress_error) std::rethrow_exception(progress_error);
                    return stats;
                }
                default: throw ProtocolError();
            }
        } catch (const ProtocolError& e) {
            end_process(w.process);
            throw RenderError(e.what());
        }
    }
}

}  // namespace texhost
