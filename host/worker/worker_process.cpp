#include "host/worker/worker_process.h"

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "host/base/text.h"
#include "host/render/request.h"
#include "host/worker/child.h"
#include "host/worker/protocol.h"

extern char** environ;

namespace texhost::worker {

namespace {

// Every worker this program has started and not yet reaped. The sweep kills this program's other children (orphans
// it adopted as a subreaper), so a worker must be listed before anyone can see it: spawning holds the lock.
std::mutex live_mutex;
std::set<pid_t> live_workers;
std::atomic<bool> subreaper{false};

void forget(pid_t pid) {
    std::lock_guard<std::mutex> lock(live_mutex);
    live_workers.erase(pid);
}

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

std::string signal_text(int sig) {
    const char* abbrev = sigabbrev_np(sig);
    const char* description = sigdescr_np(sig);
    std::string text = abbrev ? std::string("SIG") + abbrev : "signal " + std::to_string(sig);
    if (description) text += std::string(" (") + description + ")";
    return text;
}

void reap(pid_t pid, int* status) {
    while (::waitpid(pid, status, 0) < 0 && errno == EINTR) {
    }
    forget(pid);
}

// The parent and process group of a process, from /proc/<pid>/stat (its name, in parentheses, may hold anything).
bool read_stat(const char* pid, pid_t* parent, pid_t* group) {
    const std::string path = std::string("/proc/") + pid + "/stat";
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char buf[512];
    const ssize_t n = ::read(fd, buf, sizeof buf - 1);
    ::close(fd);
    if (n <= 0) return false;
    buf[n] = '\0';
    const char* end_of_name = std::strrchr(buf, ')');
    char state = 0;
    int ppid = 0, pgrp = 0;
    if (!end_of_name || std::sscanf(end_of_name + 1, " %c %d %d", &state, &ppid, &pgrp) != 3) return false;
    *parent = ppid;
    *group = pgrp;
    return true;
}

}  // namespace

Process spawn_worker(const std::filesystem::path& program) {
    int pair[2], err_pipe[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0)
        throw RenderError(std::string("cannot start a render worker: ") + std::strerror(errno));
    if (::pipe2(err_pipe, O_CLOEXEC) != 0) {
        const int error = errno;
        ::close(pair[0]);
        ::close(pair[1]);
        throw RenderError(std::string("cannot start a render worker: ") + std::strerror(error));
    }
    // Above the standard descriptors, so that the dup2 to 3 is a real copy (which clears close-on-exec).
    const int child_end = ::fcntl(pair[1], F_DUPFD_CLOEXEC, 10);
    ::close(pair[1]);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, child_end, kWorkerSocket);
    // A worker in its own process group that read a terminal would be stopped (SIGTTIN): it reads nothing.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // A plug-in that prints must not mix its text into the program's output (texhost info --json > file); what it
    // writes to stderr is passed on by the parent line by line, made printable (stderr_relay.h).
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, err_pipe[1], STDERR_FILENO);
    // Its own process group: everything the plug-in starts can be killed with it, and a terminal's Ctrl-C reaches
    // texhost alone, which decides what it means for a render.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    std::string program_name = program.string();
    std::string flag = kRenderWorkerFlag;
    char* argv[] = {program_name.data(), flag.data(), nullptr};
    std::vector<std::string> env = worker_environment();
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    int error;
    {
        std::lock_guard<std::mutex> lock(live_mutex);
        error = child_end < 0 ? errno : posix_spawn(&pid, program_name.c_str(), &actions, &attr, argv, envp.data());
        if (error == 0) live_workers.insert(pid);
    }
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (child_end >= 0) ::close(child_end);
    ::close(err_pipe[1]);
    if (error != 0) {
        ::close(pair[0]);
        ::close(err_pipe[0]);
        throw RenderError("cannot start a render worker (" + quoted(program) + "): " + std::strerror(error));
    }
    Process p{pid, pid, pair[0], -1, err_pipe[0]};
#ifdef SYS_pidfd_open
    p.pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));  // close-on-exec by definition
#endif
    return p;
}

bool has_ended(const Process& p) {
    if (p.pid <= 0) return true;
    siginfo_t info{};
    return ::waitid(P_PID, static_cast<id_t>(p.pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid != 0;
}

std::string how_it_ended(Process& p, const std::string& during) {
    // A closed socket with the process still running: it may be on its way out; give it a moment.
    for (int k = 0; k < 100 && !has_ended(p); ++k) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (p.pid <= 0) return "ended " + during;
    int status = 0;
    const bool running = !has_ended(p);
    ::kill(-p.group, SIGKILL);  // the worker and whatever a plug-in started in its group
    reap(p.pid, &status);
    p.pid = -1;
    if (running) return "closed its connection to texhost " + during + ", so its process was stopped";
    if (WIFSIGNALED(status)) return "crashed " + during + ": " + signal_text(WTERMSIG(status));
    if (WIFEXITED(status) && WEXITSTATUS(status) == kLostConnectionStatus)
        return "closed its connection to texhost " + during;
    return "ended its process " + during + " (exit status " + std::to_string(WEXITSTATUS(status)) +
           "), before it was done";
}

void end_process(Process& p) {
    if (p.sock >= 0) ::close(p.sock);
    if (p.group > 0) ::kill(-p.group, SIGKILL);  // the worker and whatever a plug-in started in its group
    if (p.pid > 0) reap(p.pid, nullptr);
    if (p.pidfd >= 0) ::close(p.pidfd);
    if (p.stderr_fd >= 0) ::close(p.stderr_fd);
    if (p.group > 0) sweep_descendants(p);
    p = Process{};
}

void sweep_descendants(const Process& p) {
    DIR* proc = ::opendir("/proc");
    if (!proc) return;
    const pid_t self = ::getpid();
    std::vector<pid_t> adopted;
    {
        std::lock_guard<std::mutex> lock(live_mutex);
        while (const dirent* e = ::readdir(proc)) {
            if (e->d_name[0] < '1' || e->d_name[0] > '9') continue;
            const pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
            pid_t parent = 0, group = 0;
            if (pid == p.pid || !read_stat(e->d_name, &parent, &group)) continue;
            const bool in_group = p.group > 0 && group == p.group;
            const bool orphan = subreaper && parent == self && !live_workers.contains(pid);
            if (!in_group && !orphan) continue;
            ::kill(pid, SIGKILL);
            if (parent == self) adopted.push_back(pid);
        }
    }
    ::closedir(proc);
    for (const pid_t pid : adopted)
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
}

void become_subreaper() {
#ifdef PR_SET_CHILD_SUBREAPER
    if (::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) == 0) subreaper = true;
#endif
}

}  // namespace texhost::worker
