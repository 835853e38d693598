// The worker's loop. Two threads: one reads every message from the parent (so that a Cancel acts during a render,
// and a closed socket ends the process whatever it is doing), the main thread loads the plug-in and renders.
#include "host/worker/child.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>

#include "host/render/local_engine.h"
#include "host/worker/protocol.h"
#include "host/worker/worker_process.h"

namespace texhost {

namespace {

using namespace worker;

struct WorkerState {
    std::mutex mutex;
    std::condition_variable arrived;
    std::deque<std::pair<std::string, int>> inbox;  // messages for the main thread, with a passed descriptor
    std::uint32_t cancelled_up_to = 0;              // Cancel(id) stops every render up to id
    std::uint32_t current_id = 0;
    std::stop_source current;
};

// The connection as it was handed over. A plug-in can close fd 3 or put something else there (dup2); then the
// parent would wait for a message that never comes, so the worker ends instead, with a status that says why.
struct stat connection {};

[[noreturn]] void connection_lost() { ::_exit(kLostConnectionStatus); }

void check_connection(int sock) {
    struct stat now {};
    if (::fstat(sock, &now) != 0 || now.st_dev != connection.st_dev || now.st_ino != connection.st_ino)
        connection_lost();
}

// Sends one message to the parent, or ends the process when the connection is gone.
void send_or_end(int sock, const Writer& w) {
    check_connection(sock);
    if (!send_message(sock, w)) connection_lost();
}

void send_failure(int sock, Failure kind, const std::string& message) {
    send_or_end(sock, Writer(Msg::Failed).u32(static_cast<std::uint32_t>(kind)).str(message));
}

void run_render(int sock, WorkerState& state, LocalEngine* engine, Reader& r, int image_fd) {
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
        send_or_end(sock, Writer(Msg::Progress).i32(p.rows_done).i32(p.rows_total).f64(p.seconds));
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
        if (!engine) throw RenderError("no plug-in is loaded");
        if (image_fd < 0) throw RenderError("no image pipe was passed");
        PipeSink pipe(image_fd);
        const RenderStats stats = engine->render(request, pipe);
        send_or_end(sock, Writer(Msg::Done).i32(stats.threads_used).f64(stats.seconds).u32(stats.normals)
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
            // The parent closed the connection (it ended, or gave up on this worker), or a plug-in took it.
            if (!message || message->size() < sizeof(std::uint32_t)) connection_lost();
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

    std::unique_ptr<LocalEngine> engine;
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
                        engine = std::make_unique<LocalEngine>(std::filesystem::path(r.str()));
                        Writer w(Msg::Info);
                        write_info(w, engine->info());
                        send_or_end(sock, w);
                    } catch (const std::exception& e) {
                        send_or_end(sock, Writer(Msg::LoadFailed).str(e.what()));
                    }
                    break;
                case Msg::Render: run_render(sock, state, engine.get(), r, next.second); break;
                default: ::_exit(3);
            }
        } catch (const ProtocolError&) {
            ::_exit(3);
        }
        if (next.second >= 0) ::close(next.second);
    }
}

}  // namespace

void run_render_worker_if_asked(int argc, char** argv) {
    if (argc < 2 || std::strcmp(argv[1], kRenderWorkerFlag) != 0) {
        // A program that runs workers adopts what their plug-ins leave behind, to end it (worker_process.h).
        worker::become_subreaper();
        return;
    }
    struct stat& st = connection;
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

}  // namespace texhost
