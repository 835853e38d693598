// A render worker as a process: started in a process group of its own, watched through a pidfd beside its
// connection, and ended together with everything it started.
//
// What a plug-in can do to its worker, and what the parent sees:
//   - crash, _exit, or take the connection away (close fd 3, dup2 something over it): the worker process ends
//     (a worker whose connection fails exits with kLostConnectionStatus), and the pidfd says so at once, even
//     when a forked descendant still holds the connection's other copies;
//   - fork: the child stays in the worker's process group, which is killed (SIGKILL) when a render or the worker
//     ends; a descendant that leaves the group (setsid, setpgid) is still found where this program is a child
//     subreaper (become_subreaper): orphans are re-parented to it instead of to init, and killed and reaped by
//     the next sweep;
//   - signal texhost itself: a plug-in runs as the same user, so it can. The isolation covers what a plug-in does
//     to its own process and its descendants, not a plug-in that attacks its host on purpose.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

namespace texhost::worker {

// The exit status of a worker whose connection to texhost failed (closed or replaced by the plug-in).
inline constexpr int kLostConnectionStatus = 73;

struct Process {
    pid_t pid = -1;       // -1 once reaped
    pid_t group = -1;     // the process group the worker leads (its first pid)
    int sock = -1;        // the parent's end of the connection
    int pidfd = -1;       // readable once the process has ended; -1 where the kernel has no pidfd_open
    int stderr_fd = -1;   // the read end of the worker's stderr
};

// Starts `program` as a render worker: the connection as fd 3, stdin and stdout /dev/null, stderr a pipe (read
// end in stderr_fd), in a new process group. Throws RenderError when it cannot.
Process spawn_worker(const std::filesystem::path& program);

// Whether the worker has ended (it is not reaped: how_it_ended reads its status).
bool has_ended(const Process& p);

// How a worker that ended, or whose connection closed, `during` something ended ("crashed while rendering:
// SIGSEGV (Segmentation fault)"). A worker still running a moment later (it closed its socket and went on) is
// killed. Kills the rest of its process group and reaps it (pid becomes -1).
std::string how_it_ended(Process& p, const std::string& during);

// Kills the worker's process group, reaps the worker and closes its descriptors, then sweeps (below).
void end_process(Process& p);

// Kills every process of the worker's group except the worker itself (when it is still running) (what a plug-in left running after a call
// returned), and every orphan re-parented to this program (become_subreaper) that is not a live worker, and reaps
// those that are this program's children. Reads /proc; does nothing where it cannot.
void sweep_descendants(const Process& p);

// Makes this program a child subreaper where the kernel allows it, so that descendants of its workers that left
// their process group are re-parented here and found by the sweep. Called once, by a program that runs workers.
void become_subreaper();

}  // namespace texhost::worker
