// ChildProcess (tests/support/child_process.h): fork and exec with everything prepared beforehand.
#include "tests/support/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

// Read directly so that the child starts from this process's whole environment before any change
// is applied.
extern char** environ;

namespace testsupport {

namespace {

// Gives the exit code for a normal exit, otherwise 128 plus the signal number, as shells report
// it; a child killed by SIGKILL (9) gives 137.
int status_of(int wait_status) {
    return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
}

// This process's environment with `changes` applied, as "NAME=VALUE" strings.
std::vector<std::string> child_environment(const std::vector<std::pair<std::string, std::string>>& changes) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
    for (const auto& [name, value] : changes) {
        std::string text = value;
        // A value starting with ':' appends to the current value. With PATH=/bin and the change
        // ":/opt" the result is "/bin:/opt". When PATH is unset or empty, the ':' is dropped and
        // the result is "/opt".
        if (!value.empty() && value.front() == ':') {
            const char* current = std::getenv(name.c_str());
            text = current != nullptr && *current != '\0' ? current + value : value.substr(1);
        }
        // Every earlier NAME= entry is removed first, so each name keeps one entry and a later
        // change to the same name wins. Matching "NAME=" rather than "NAME" keeps PATHX from
        // matching PATH.
        std::erase_if(env, [&name](const std::string& e) { return e.rfind(name + "=", 0) == 0; });
        env.push_back(name + "=" + text);
    }
    return env;
}

// The pointers point into `strings`, which must outlive them and must not be resized. The trailing
// null ends the array, as execve requires.
std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> p;
    for (std::string& s : strings) p.push_back(s.data());
    p.push_back(nullptr);
    return p;
}

// In the child: `file` opened for writing onto descriptor `fd`, or the child ends with status 126.
void redirect(const char* file, int fd) {
    // O_CLOEXEC closes this descriptor at exec, leaving only its dup2 copy on `fd`.
    const int opened = ::open(file, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (opened < 0 || ::dup2(opened, fd) < 0) ::_exit(126);
}

// The whole of a file; empty when it cannot be read.
std::string file_text(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

// Every argument and environment array and every path string is built before fork, so the child
// only makes system calls between fork and execve.
ChildProcess::ChildProcess(const std::vector<std::string>& argv, const ChildOptions& options) {
    if (argv.empty()) throw std::runtime_error("no program to start");
    std::vector<std::string> args = argv;
    std::vector<std::string> env = child_environment(options.environment);
    std::vector<char*> arg_pointers = pointers(args), env_pointers = pointers(env);
    const std::string cwd = options.cwd.string(), out = options.stdout_file.string(),
                      err = options.stderr_file.string();
    int pipe_fds[2] = {-1, -1};
    // Both pipe ends are close-on-exec; the child keeps only its dup2 copy on stdout.
    if (options.stdout_pipe && ::pipe2(pipe_fds, O_CLOEXEC) != 0)
        throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));

    pid_ = ::fork();
    if (pid_ < 0) {
        const int error = errno;
        if (pipe_fds[0] >= 0) {
            ::close(pipe_fds[0]);
            ::close(pipe_fds[1]);
        }
        throw std::runtime_error(std::string("fork: ") + std::strerror(error));
    }
    if (pid_ == 0) {
        // Status 126 marks a setup failure in the child and 127 a failed execve. A stdout_file
        // redirect runs after this line, so it replaces the pipe on stdout when both are set.
        if (pipe_fds[1] >= 0 && ::dup2(pipe_fds[1], STDOUT_FILENO) < 0) ::_exit(126);
        if (!out.empty()) redirect(out.c_str(), STDOUT_FILENO);
        if (!err.empty()) redirect(err.c_str(), STDERR_FILENO);
        if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) ::_exit(126);
        if (options.file_size_limit >= 0) {
            const rlimit limit{static_cast<rlim_t>(options.file_size_limit),
                               static_cast<rlim_t>(options.file_size_limit)};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            ::signal(SIGXFSZ, SIG_IGN);  // stays ignored across exec: the write fails instead of killing
        }
        // Exec keeps signals that this process ignores as ignored, so they are reset here for a
        // child that must stop on interrupt.
        if (options.default_interrupt) {
            ::signal(SIGINT, SIG_DFL);
            ::signal(SIGTERM, SIG_DFL);
        }
        ::execve(arg_pointers[0], arg_pointers.data(), env_pointers.data());
        ::_exit(127);
    }
    // The parent closes its write end so that reading output_ sees end of file once the child
    // closes stdout.
    if (pipe_fds[0] >= 0) {
        ::close(pipe_fds[1]);
        output_ = ::fdopen(pipe_fds[0], "r");
    }
}

// A child that has not been waited for is killed and reaped here, so the object never leaves a
// running or unreaped child behind.
ChildProcess::~ChildProcess() {
    if (pid_ > 0 && !status_) {
        ::kill(pid_, SIGKILL);
        wait();
    }
    if (output_ != nullptr) std::fclose(output_);
}

void ChildProcess::signal(int sig) const {
    if (pid_ > 0 && !status_) ::kill(pid_, sig);
}

int ChildProcess::wait() {
    // The status is cached because waitpid can collect a child only once.
    if (status_) return *status_;
    int wait_status = 0;
    while (::waitpid(pid_, &wait_status, 0) < 0)
        if (errno != EINTR) throw std::runtime_error(std::string("waitpid: ") + std::strerror(errno));
    status_ = status_of(wait_status);
    return *status_;
}

// Polls every 10 ms with WNOHANG, where 0 means still running. On timeout it returns nullopt and
// leaves the child running, and a later wait can still collect it.
std::optional<int> ChildProcess::wait_for(std::chrono::duration<double> limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!status_) {
        int wait_status = 0;
        const pid_t got = ::waitpid(pid_, &wait_status, WNOHANG);
        if (got == pid_) {
            status_ = status_of(wait_status);
        } else if (got < 0 && errno != EINTR) {
            throw std::runtime_error(std::string("waitpid: ") + std::strerror(errno));
        } else {
            if (std::chrono::steady_clock::now() >= end) return std::nullopt;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    return status_;
}

int run_child(const std::vector<std::string>& argv, const ChildOptions& options) {
    return ChildProcess(argv, options).wait();
}

CapturedRun run_captured(const std::vector<std::string>& argv, ChildOptions options) {
    // Names of this process and call alone, removed however the call ends.
    static std::atomic<unsigned> calls{0};
    // The pid and a per-process counter keep file names apart across concurrent test processes and
    // repeated calls.
    const std::string tag = std::to_string(::getpid()) + "." + std::to_string(calls++);
    const std::filesystem::path dir = std::filesystem::temp_directory_path();
    struct Files {
        std::filesystem::path out, err;
        ~Files() {
            std::error_code ignored;
            std::filesystem::remove(out, ignored);
            std::filesystem::remove(err, ignored);
        }
    } files{dir / ("child_process.stdout." + tag), dir / ("child_process.stderr." + tag)};
    options.stdout_file = files.out;
    options.stderr_file = files.err;
    // Output goes to the files, so no pipe is opened.
    options.stdout_pipe = false;
    CapturedRun run;
    run.status = run_child(argv, options);
    // The files are read only after run_child has reaped the child. Files' destructor removes them
    // whether this returns or throws.
    run.out = file_text(files.out);
    run.err = file_text(files.err);
    return run;
}

}  // namespace testsupport
