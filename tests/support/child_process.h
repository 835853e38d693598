// A program started as a child process, for the tests and benchmarks that run texhost as a user does: its
// arguments, working folder, standard output and error, environment, file-size cap and signal dispositions are set
// up before it starts, and a child still running when its ChildProcess ends is killed and reaped.
//
// Everything the child needs is prepared before fork(); between fork() and exec() the child makes only
// async-signal-safe calls, so a test process with threads may start one.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

struct ChildOptions {
    std::filesystem::path cwd;          // empty: this process's folder
    std::filesystem::path stdout_file;  // written from the start; empty: inherited (or the pipe below)
    std::filesystem::path stderr_file;  // the same for standard error
    bool stdout_pipe = false;           // standard output readable from ChildProcess::output()
    long file_size_limit = -1;          // >= 0: no file written larger (a write past it fails with EFBIG)
    bool default_interrupt = false;     // SIGINT and SIGTERM back to their default action
    // Set in the child's environment (NAME, VALUE); a VALUE starting with ":" is appended to the variable's value
    // here, with the ":" as separator when that value is not empty (ASAN_OPTIONS and the like).
    std::vector<std::pair<std::string, std::string>> environment;
};

class ChildProcess {
  public:
    // Starts `argv` (the program's path first). Throws std::runtime_error when it cannot be started; a program
    // that cannot be run ends with status 127, a folder or file that cannot be opened with 126.
    ChildProcess(const std::vector<std::string>& argv, const ChildOptions& options = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }
    // The read end of standard output, with ChildOptions::stdout_pipe (else null); closed with this object.
    std::FILE* output() const { return output_; }

    void signal(int sig) const;
    // Waits for the end: the exit status, or 128 + the signal that ended it.
    int wait();
    // Waits up to `limit`: the status as wait() gives it, or nullopt while it still runs.
    std::optional<int> wait_for(std::chrono::duration<double> limit);

  private:
    pid_t pid_ = -1;
    std::optional<int> status_;
    std::FILE* output_ = nullptr;
};

// Runs `argv` to its end with `options`; the exit status as ChildProcess::wait gives it.
int run_child(const std::vector<std::string>& argv, const ChildOptions& options = {});

// How a program run to its end ended, and what it wrote.
struct CapturedRun {
    int status = -1;  // the exit status, or 128 + the signal that ended it
    std::string out, err;
};

// Runs `argv` to its end with `options`, its standard output and error captured. They go through files of this
// call alone in the temporary folder (removed afterwards), never into the child's own folder, so that runs side by
// side in one folder keep apart and a program that lists its folder sees none of them. The options' stdout_file,
// stderr_file and stdout_pipe are replaced.
CapturedRun run_captured(const std::vector<std::string>& argv, ChildOptions options = {});

}  // namespace testsupport
