/*
 * Copies a worker's stderr pipe to this process's stderr on a detached thread, one prefixed line
 * at a time, splitting overlong lines. The thread shares State with the relay through a
 * shared_ptr, so it can outlive the object; the destructor waits briefly for it to finish.
 */
#include "host/worker/stderr_relay.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "host/base/text.h"

namespace texhost::worker {

// done is set by the relay thread once the pipe ends; the destructor waits on ended for it.
struct StderrRelay::State {
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
};

namespace {

void pass_on(const std::string& prefix, const std::string& line) {
    const std::string text = prefix + printable(line) + "\n";
    std::size_t at = 0;
    while (at < text.size()) {
        // Retries on EINTR and continues after partial writes; any other error or a zero write
        // drops the rest.
        const ssize_t n = ::write(STDERR_FILENO, text.data() + at, text.size() - at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        at += static_cast<std::size_t>(n);
    }
}

void relay(int fd, const std::string& prefix) {
    std::string line;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        for (ssize_t k = 0; k < n; ++k) {
            if (buf[k] == '\n') {
                pass_on(prefix, line);
                line.clear();
                continue;
            }
            line += buf[k];
            // A 2500-byte line goes out as 1024, 1024, then 452 bytes.
            if (line.size() == StderrRelay::kMaxLine) {
                pass_on(prefix, line);
                line.clear();
            }
        }
    }
    // A final line with no newline is still passed on.
    if (!line.empty()) pass_on(prefix, line);
    ::close(fd);
}

}  // namespace

StderrRelay::StderrRelay(int fd, std::string prefix) : state_(std::make_shared<State>()) {
    std::thread([fd, prefix = std::move(prefix), state = state_] {
        relay(fd, prefix);
        std::lock_guard<std::mutex> lock(state->mutex);
        state->done = true;
        state->ended.notify_all();
    }).detach();
}

StderrRelay::~StderrRelay() {
    std::unique_lock<std::mutex> lock(state_->mutex);
    state_->ended.wait_for(lock, std::chrono::milliseconds(200), [this] { return state_->done; });
}

}  // namespace texhost::worker
