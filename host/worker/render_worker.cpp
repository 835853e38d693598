#include "host/worker/render_worker.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <new>
#include <exception>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "host/base/text.h"

extern char** environ;

namespace texhost {

namespace {

using Clock = std::chrono::steady_clock;

// The worker's end of the socket pair, as the parent hands it over.
constexpr int kWorkerSocket = 3;
// Largest message (a descriptor of 256 parameters is about 30 KB).
constexpr std::size_t kMaxMessage = 256 * 1024;
// How long a worker may take to stop after a cancel, or past its time limit, before it is killed.
constexpr double kStopGraceSeconds = 1.0;

enum class Msg : std::uint32_t { Open = 1, Info, LoadFailed, Render, Progress, Done, Failed, Cancel };
enum class Failure : std::uint32_t { Render = 1, Cancelled, TimeLimit, Load };

// ---- Messages: fields in this machine's byte order (both ends are the same program) ---------------------------
class Writer {
  public:
    explicit Writer(Msg type) { u32(static_cast<std::uint32_t>(type)); }
    Writer& u32(std::uint32_t v) { return raw(&v, sizeof v); }
    Writer& i32(std::int32_t v) { return raw(&v, sizeof v); }
    Writer& f32(float v) { return raw(&v, sizeof v); }
    Writer& f64(double v) { return raw(&v, sizeof v); }
    Writer& str(std::string_view s) {
        u32(static_cast<std::uint32_t>(s.size()));
        bytes_.append(s);
        return *this;
    }
    const std::string& bytes() const { return bytes_; }

  private:
    Writer& raw(const void* p, std::size_t n) {
        bytes_.append(static_cast<const char*>(p), n);
        return *this;
    }
    std::string bytes_;
};

struct ProtocolError : std::runtime_error {
    ProtocolError() : std::runtime_error("the render worker sent a malformed message") {}
};

class Reader {
  public:
    explicit Reader(const std::string& bytes) : bytes_(bytes) {}
    Msg type() { return static_cast<Msg>(u32()); }
    std::uint32_t u32() { return get<std::uint32_t>(); }
    std::int32_t i32() { return get<std::int32_t>(); }
    float f32() { return get<float>(); }
    double f64() { return get<double>(); }
    std::string str() {
        const std::uint32_t n = u32();
        if (n > bytes_.size() - at_) throw ProtocolError();
        std::string s = bytes_.substr(at_, n);
        at_ += n;
        return s;
    }

  private:
    template <typename T>
    T get() {
        if (sizeof(T) > bytes_.size() - at_) throw ProtocolError();
        T v;
        std::memcpy(&v, bytes_.data() + at_, sizeof v);
        at_ += sizeof v;
        return v;
    }
    const std::string& bytes_;
    std::size_t at_ = 0;
};

bool send_message(int sock, const Writer& w, int fd = -1) {
    iovec iov{const_cast<char*>(w.bytes().data()), w.bytes().size()};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    if (fd >= 0) {
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        cmsghdr* c = CMSG_FIRSTHDR(&msg);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(c), &fd, sizeof fd);
    }
    for (;;) {
        if (::sendmsg(sock, &msg, MSG_NOSIGNAL) >= 0) return true;
        if (errno != EINTR) return false;
    }
}

// The next message, or nullopt when the other end has closed (or sent something that is no message). A passed
// descriptor lands in *fd (close-on-exec); any other passed descriptor is closed.
std::optional<std::string> receive_message(int sock, int* fd = nullptr) {
    std::string buffer(kMaxMessage, '\0');
    iovec iov{buffer.data(), buffer.size()};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 4)] = {};
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    ssize_t n;
    do {
        n = ::recvmsg(sock, &msg, MSG_CMSG_CLOEXEC);
    } while (n < 0 && errno == EINTR);
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
        const std::size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (std::size_t k = 0; k < count; ++k) {
            int passed = -1;
            std::memcpy(&passed, CMSG_DATA(c) + k * sizeof(int), sizeof passed);
            if (fd && *fd < 0) *fd = passed;
            else ::close(passed);
        }
    }
    if (n <= 0 || (msg.msg_flags & MSG_TRUNC)) return std::nullopt;
    buffer.resize(static_cast<std::size_t>(n));
    return buffer;
}

void write_info(Writer& w, const PluginInfo& info) {
    w.str(info.display_name).u32(static_cast<std::uint32_t>(info.subtypes.size()));
    for (const std::string& s : info.subtypes) w.str(s);
    w.u32(static_cast<std::uint32_t>(info.params.size()));
    for (const ParamInfo& p : info.params)
        w.i32(p.slot).u32(p.type_code).u32(static_cast<std::uint32_t>(p.kind)).str(p.name).f32(p.default_value)
            .f32(p.min_value).f32(p.max_value).str(p.tip);
}

PluginInfo read_info(Reader& r) {
    PluginInfo info;
    info.display_name = r.str();
    const std::uint32_t subtypes = r.u32();
    if (subtypes > kMaxMessage) throw ProtocolError();
    for (std::uint32_t k = 0; k < subtypes; ++k) info.subtypes.push_back(r.str());
    const std::uint32_t params = r.u32();
    if (params > kMaxMessage) throw ProtocolError();
    for (std::uint32_t k = 0; k < params; ++k) {
        ParamInfo p;
        p.slot = r.i32();
        p.type_code = r.u32();
        p.kind = static_cast<ParamKind>(r.u32());
        p.name = r.str();
        p.default_value = r.f32();
        p.min_value = r.f32();
        p.max_value = r.f32();
        p.tip = r.str();
        if (p.slot != static_cast<int>(k)) throw ProtocolError();
        info.params.push_back(std::move(p));
    }
    return info;
}

// Every field of a request but the callbacks and the stop token, which act on each side of the socket.
void encode_request(Writer& w, const RenderRequest& r) {
    w.i32(r.width).i32(r.height).f64(r.region.x0).f64(r.region.y0).f64(r.region.x1).f64(r.region.y1).f32(r.z);
    w.i32(r.subtype).u32(static_cast<std::uint32_t>(r.params.size()));
    for (const ParamSlot& slot : r.params) w.i32(slot.i);
    w.u32(r.antialias ? 1 : 0).u32(static_cast<std::uint32_t>(r.normal_from));
    w.u32(static_cast<std::uint32_t>(r.seed)).u32(static_cast<std::uint32_t>(r.seed >> 32)).i32(r.threads);
    const Window crop = r.crop.value_or(Window{});
    w.u32(r.crop ? 1 : 0).i32(crop.x).i32(crop.y).i32(crop.width).i32(crop.height);
    w.u32(static_cast<std::uint32_t>(r.normals));
    w.f64(r.progress_interval).f64(r.time_limit);
}

RenderRequest decode_request(Reader& r) {
    RenderRequest q;
    q.width = r.i32();
    q.height = r.i32();
    q.region = Region{r.f64(), r.f64(), r.f64(), r.f64()};
    q.z = r.f32();
    q.subtype = r.i32();
    const std::uint32_t params = r.u32();
    if (params > kMaxMessage) throw ProtocolError();
    q.params.resize(params);
    for (ParamSlot& slot : q.params) slot.i = r.i32();
    q.antialias = r.u32() != 0;
    q.normal_from = static_cast<NormalSource>(r.u32());
    const std::uint64_t seed_low = r.u32();
    q.seed = seed_low | std::uint64_t{r.u32()} << 32;
    q.threads = r.i32();
    const bool cropped = r.u32() != 0;
    Window crop;
    crop.x = r.i32();
    crop.y = r.i32();
    crop.width = r.i32();
    crop.height = r.i32();
    if (cropped) q.crop = crop;
    const std::uint32_t normals = r.u32();
    if (normals > static_cast<std::uint32_t>(RenderRequest::Normals::Drop)) throw ProtocolError();
    q.normals = static_cast<RenderRequest::Normals>(normals);
    q.progress_interval = r.f64();
    q.time_limit = r.f64();
    return q;
}

// Moves a rendered band through a pipe (no file: a limit on file sizes does not apply, and the parent reads it
// straight into its band). False when the other end is gone.
bool write_all(int fd, const void* data, std::size_t size) {
    const auto* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, std::min<std::size_t>(size, std::size_t{1} << 30));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// ---- The worker -----------------------------------------------------------------------------------------------

struct WorkerState {
    std::mutex mutex;
    std::condition_variable arrived;
    std::deque<std::pair<std::string, int>> inbox;  // messages for the main thread, with a passed descriptor
    std::uint32_t cancelled_up_to = 0;              // Cancel(id) stops every render up to id
    std::uint32_t current_id = 0;
    std::stop_source current;
};

void send_failure(int sock, Failure kind, const std::string& message) {
    send_message(sock, Writer(Msg::Failed).u32(static_cast<std::uint32_t>(kind)).str(message));
}

void run_render(int sock, WorkerState& state, Renderer* renderer, Reader& r, int image_fd) {
    const std::uint32_t id = r.u32();
    RenderRequest request = decode_request(r);
    std::stop_source source;
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        if (id <= state.cancelled_up_to) source.request_stop();
        state.current = source;
        state.current_id = id;
    }
    request.stop = source.get_token();
    request.progress = [sock](const RenderProgress& p) {
        send_message(sock, Writer(Msg::Progress).i32(p.rows_done).i32(p.rows_total).f64(p.seconds));
    };
    // Every band goes through the image pipe as soon as it is rendered: its values, then its normals.
    class PipeSink final : public BandSink {
      public:
        explicit PipeSink(int fd) : fd_(fd) {}
        void write(const RowBand& band) override {
            const std::size_t n = static_cast<std::size_t>(band.rows) * static_cast<std::size_t>(band.width);
            if (!write_all(fd_, band.value, n * sizeof(float)) ||
                (band.normal && !write_all(fd_, band.normal, n * sizeof(Float3))))
                throw RenderError("texhost stopped reading the image");
        }
        void finish() override {}

      private:
        int fd_;
    };
    try {
        if (!renderer) throw RenderError("no plug-in is loaded");
        if (image_fd < 0) throw RenderError("no image pipe was passed");
        PipeSink pipe(image_fd);
        const RenderStats stats = renderer->render(request, pipe);
        send_message(sock, Writer(Msg::Done).i32(stats.threads_used).f64(stats.seconds).u32(stats.normals)
                               .u32(stats.returned_normal));
        return;
    } catch (const RenderStopped& e) {
        send_failure(sock, e.reason() == RenderStopped::Reason::Cancelled ? Failure::Cancelled : Failure::TimeLimit,
                     e.what());
    } catch (const LoadError& e) {
        send_failure(sock, Failure::Load, e.what());
    } catch (const std::exception& e) {
        send_failure(sock, Failure::Render, e.what());
    }
}

[[noreturn]] void serve_parent(int sock) {
    // A terminal's Ctrl-C reaches the whole process group: the parent decides what it means for a render.
    std::signal(SIGINT, SIG_IGN);
    std::signal(SIGPIPE, SIG_IGN);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);

    // Whole-process state: the reader thread outlives any scope here, and the process ends with _exit.
    static WorkerState state;
    // Every message is read here, so that a cancel acts during a render and a closed socket (the parent has ended
    // or given up on this worker) ends the process whatever it is doing.
    std::thread([sock] {
        for (;;) {
            int fd = -1;
            std::optional<std::string> message = receive_message(sock, &fd);
            if (!message || message->size() < sizeof(std::uint32_t)) ::_exit(0);
            std::lock_guard<std::mutex> lock(state.mutex);
            Reader r(*message);
            if (r.type() == Msg::Cancel) {
                if (fd >= 0) ::close(fd);
                const std::uint32_t id = r.u32();
                state.cancelled_up_to = std::max(state.cancelled_up_to, id);
                if (state.current_id <= id) state.current.request_stop();
                continue;
            }
            state.inbox.emplace_back(std::move(*message), fd);
            state.arrived.notify_one();
        }
    }).detach();

    std::unique_ptr<Renderer> renderer;
    for (;;) {
        std::pair<std::string, int> next;
        {
            std::unique_lock<std::mutex> lock(state.mutex);
            state.arrived.wait(lock, [] { return !state.inbox.empty(); });
            next = std::move(state.inbox.front());
            state.inbox.pop_front();
        }
        try {
            Reader r(next.first);
            switch (r.type()) {
                case Msg::Open:
                    try {
                        renderer = std::make_unique<Renderer>(std::filesystem::path(r.str()));
                        Writer w(Msg::Info);
                        write_info(w, renderer->info());
                        send_message(sock, w);
                    } catch (const std::exception& e) {
                        send_message(sock, Writer(Msg::LoadFailed).str(e.what()));
                    }
                    break;
                case Msg::Render: run_render(sock, state, renderer.get(), r, next.second); break;
                default: ::_exit(3);
            }
        } catch (const ProtocolError&) {
            ::_exit(3);
        }
        if (next.second >= 0) ::close(next.second);
    }
}

// ---- The parent ----------------------------------------------------------------------------------------------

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

enum class Waited { Message, Closed, Timeout };

// Waits up to `seconds` (negative: without limit) for the next message.
Waited wait_message(int sock, double seconds, std::string* out, int* fd = nullptr) {
    pollfd pfd{sock, POLLIN, 0};
    const int ms = seconds < 0 ? -1 : static_cast<int>(std::min(seconds, 3600.0) * 1000.0) + 1;
    int ready;
    do {
        ready = ::poll(&pfd, 1, ms);
    } while (ready < 0 && errno == EINTR);
    if (ready == 0) return Waited::Timeout;
    std::optional<std::string> message = receive_message(sock, fd);
    if (!message || message->size() < sizeof(std::uint32_t)) return Waited::Closed;
    *out = std::move(*message);
    return Waited::Message;
}

double seconds_between(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

std::string seconds_text(double s) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", s);
    return buf;
}

}  // namespace

void run_render_worker_if_asked(int argc, char** argv) {
    if (argc < 2 || std::strcmp(argv[1], kRenderWorkerFlag) != 0) return;
    struct stat st {};
    if (::fstat(kWorkerSocket, &st) != 0 || !S_ISSOCK(st.st_mode)) {
        std::fprintf(stderr, "%s is started by texhost itself, not from a command line\n", kRenderWorkerFlag);
        ::_exit(2);
    }
    serve_parent(kWorkerSocket);
}

RendererOptions worker_process_options() {
    RendererOptions options;
    options.worker_program = "/proc/self/exe";
    return options;
}

struct WorkerClient::Impl {
    std::filesystem::path plugin;
    RendererOptions options;
    PluginInfo info;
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
            if (have_info && loaded.params.size() != info.params.size()) {
                end_process(process);
                throw LoadError(quoted(plugin) + " changed since it was loaded: it now has " +
                                std::to_string(loaded.params.size()) + " parameters instead of " +
                                std::to_string(info.params.size()));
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
