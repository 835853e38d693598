// A counting gate for the live preview server's renders: at most `capacity` holders at once, the others wait up to
// a deadline, or until their stop token says stop.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>

namespace texhost::serve {

// (A mutex and a condition variable rather than a timed mutex: ThreadSanitizer does not see a timed mutex's timed
// lock and reports false races.)
class Gate {
  public:
    using Clock = std::chrono::steady_clock;

    explicit Gate(int capacity) : free_(capacity) {}

    // Enters when a place is free before `deadline`; false when none became free in time or a stop was asked.
    bool enter_until(Clock::time_point deadline, std::stop_token stop = {}) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!free_changed_.wait_until(lock, stop, deadline, [this] { return free_ > 0; })) return false;
        --free_;
        return true;
    }

    void leave() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ++free_;
        }
        free_changed_.notify_one();
    }

  private:
    std::mutex mutex_;
    std::condition_variable_any free_changed_;
    int free_;
};

// Leaves a gate when it goes out of scope.
struct GateGuard {
    Gate& gate;
    ~GateGuard() { gate.leave(); }
};

}  // namespace texhost::serve
