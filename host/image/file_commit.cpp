#include "host/image/file_commit.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "host/base/text.h"

namespace texhost {

namespace {

// ---- Temporaries to remove when a signal ends the process -------------------------------------------------------
// A fixed table the signal handler can read without locks or allocation: a slot is armed (2) once its path is
// complete, and only armed slots are unlinked.
struct TempSlot {
    std::atomic<int> state{0};  // 0 free, 1 being filled, 2 armed
    char path[PATH_MAX] = {};
};
std::array<TempSlot, 32> temp_slots;
std::atomic<int> commits_running{0};
volatile std::sig_atomic_t deferred_signal = 0;

int register_temp(const std::filesystem::path& path) {
    const std::string& s = path.native();
    if (s.size() >= PATH_MAX) return -1;
    for (std::size_t k = 0; k < temp_slots.size(); ++k) {
        int expected = 0;
        if (!temp_slots[k].state.compare_exchange_strong(expected, 1)) continue;
        std::memcpy(temp_slots[k].path, s.c_str(), s.size() + 1);
        temp_slots[k].state.store(2);
        return static_cast<int>(k);
    }
    return -1;  // more temporaries at once than slots: still written and removed as usual, just not on a signal
}

void unregister_temp(int slot) {
    if (slot >= 0) temp_slots[static_cast<std::size_t>(slot)].state.store(0);
}

extern "C" void remove_temporaries_and_end(int sig) {
    if (commits_running.load() > 0) {
        deferred_signal = sig;  // the commit delivers it when the files are in place (or all put back)
        return;
    }
    const int saved = errno;
    for (TempSlot& slot : temp_slots)
        if (slot.state.load() == 2) ::unlink(slot.path);
    errno = saved;
    std::signal(sig, SIG_DFL);
    std::raise(sig);  // delivered with the default action once this handler returns
}

// ---- Names ----------------------------------------------------------------------------------------------------
std::filesystem::path folder_of(const std::filesystem::path& file) {
    return file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
}

// ".texhost-" and six random letters or digits: short, so that the temporary fits wherever the target does.
std::filesystem::path temp_name(const std::filesystem::path& dir) {
    static const char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    thread_local std::mt19937_64 random{std::random_device{}() ^ (static_cast<std::uint64_t>(::getpid()) << 32)};
    std::string name = ".texhost-";
    for (int k = 0; k < 6; ++k) name += alphabet[random() % (sizeof alphabet - 1)];
    return dir / name;
}

bool proc_available() { return ::access("/proc/self/fd", X_OK) == 0; }

// ---- Kinds of target ------------------------------------------------------------------------------------------
// Why a file of this mode is not replaced, or "" for a regular file.
std::string not_replaceable(mode_t mode) {
    if (S_ISREG(mode)) return "";
    if (S_ISDIR(mode)) return "it is a folder";
    const char* kind = S_ISCHR(mode)    ? "a character device"
                       : S_ISBLK(mode)  ? "a block device"
                       : S_ISFIFO(mode) ? "a FIFO"
                       : S_ISSOCK(mode) ? "a socket"
                                        : "a special file";
    return std::string("it is ") + kind + ", not a regular file";
}

// The reason the file finally named (links already followed) cannot be replaced, or "" (also when it is missing).
// stat() never opens the file, so a FIFO without a writer does not block here.
std::string why_not_replaceable(const std::filesystem::path& target) {
    struct stat st {};
    return ::stat(target.c_str(), &st) == 0 ? not_replaceable(st.st_mode) : std::string();
}

// ---- Folder locks -----------------------------------------------------------------------------------------------
// An exclusive flock() on each folder of a set of files while the set is committed. The lock is on an fd of the
// folder itself, so no lock file appears beside the user's files; it ends when the fd is closed (or the process
// ends, however it ends).
class FolderLocks {
  public:
    explicit FolderLocks(const std::vector<std::filesystem::path>& folders) {
        struct Folder {
            dev_t dev;
            ino_t ino;
            int fd;
        };
        std::vector<Folder> open;
        for (const std::filesystem::path& dir : folders) {
            const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            struct stat st {};
            if (fd < 0) continue;  // an unreadable folder: committed unlocked
            if (::fstat(fd, &st) != 0) {
                ::close(fd);
                continue;
            }
            open.push_back(Folder{st.st_dev, st.st_ino, fd});
        }
        // One lock per folder, taken in one global order: two sets sharing folders never wait for each other in a
        // circle.
        std::sort(open.begin(), open.end(),
                  [](const Folder& a, const Folder& b) { return a.dev != b.dev ? a.dev < b.dev : a.ino < b.ino; });
        for (std::size_t k = 0; k < open.size(); ++k) {
            if (k > 0 && open[k].dev == open[k - 1].dev && open[k].ino == open[k - 1].ino) {
                ::close(open[k].fd);
                continue;
            }
            while (::flock(open[k].fd, LOCK_EX) != 0 && errno == EINTR) {
            }
            fds_.push_back(open[k].fd);  // a failed flock (no locks on this file system) only goes unlocked
        }
    }
    ~FolderLocks() {
        for (int fd : fds_) ::close(fd);
    }
    FolderLocks(const FolderLocks&) = delete;
    FolderLocks& operator=(const FolderLocks&) = delete;

  private:
    std::vector<int> fds_;
};

}  // namespace

std::filesystem::path final_target(const std::filesystem::path& path) {
    std::filesystem::path p = path;
    for (int hops = 0; hops < 40; ++hops) {
        std::error_code ec;
        if (!std::filesystem::is_symlink(std::filesystem::symlink_status(p, ec)) || ec) return p;
        const std::filesystem::path link = std::filesystem::read_symlink(p, ec);
        if (ec) return p;
        p = link.is_absolute() ? link : p.parent_path() / link;
    }
    throw FileError("cannot write " + quoted(path) + ": too many levels of symbolic links");
}

std::filesystem::path resolved_target(const std::filesystem::path& path) {
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(final_target(path), ec);
    if (ec) return final_target(path).lexically_normal();
    // The folders' links too: the last part is no link any more (or a missing name), the rest exists or not.
    const std::filesystem::path canonical = std::filesystem::weakly_canonical(absolute, ec);
    return ec ? absolute.lexically_normal() : canonical;
}

void check_replaceable(const std::filesystem::path& path) {
    if (const std::string why = why_not_replaceable(final_target(path)); !why.empty())
        throw FileError("cannot write " + quoted(path) + ": " + why);
}

struct StagedFile::Impl {
    std::filesystem::path given;   // the name the user gave
    std::filesystem::path target;  // the file replaced: `given` with its links followed
    std::filesystem::path temp;    // the temporary's name; empty while it has none
    int fd = -1;
    int slot = -1;  // its entry in the table of temporaries removed on a signal

    FileError fail(const std::string& why) const { return FileError("cannot write " + quoted(given) + ": " + why); }

    // Gives an unnamed temporary its short name (retrying while the name is taken).
    void name_it() {
        if (!temp.empty()) return;
        const std::string self = "/proc/self/fd/" + std::to_string(fd);
        for (int attempt = 0; attempt < 32; ++attempt) {
            const std::filesystem::path name = temp_name(folder_of(target));
            if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
                temp = name;
                slot = register_temp(temp);
                return;
            }
            if (errno != EEXIST) throw fail(std::strerror(errno));
        }
        throw fail("cannot name a temporary file");
    }

    void remove_temp() {
        if (!temp.empty()) ::unlink(temp.c_str());
        unregister_temp(slot);
        slot = -1;
        temp.clear();
    }

    ~Impl() {
        if (fd >= 0) ::close(fd);
        remove_temp();
    }
};

StagedFile::StagedFile(const std::filesystem::path& target) : impl_(std::make_unique<Impl>()) {
    Impl& f = *impl_;
    f.given = target;
    if (target.filename().empty()) throw f.fail("not a file name");
    f.target = final_target(target);
    if (const std::string why = why_not_replaceable(f.target); !why.empty()) throw f.fail(why);
    const std::filesystem::path dir = folder_of(f.target);
    // The mode of a new file is 0666 less the umask, like any other; a replaced file's own is set at commit.
    if (proc_available()) f.fd = ::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (f.fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR || errno == EACCES || errno == EROFS || errno == ENOSPC)
            throw f.fail(std::strerror(errno));
        // No unnamed files here: a named one from the start, created exclusively so that nothing is overwritten.
        for (int attempt = 0; attempt < 32 && f.fd < 0; ++attempt) {
            const std::filesystem::path name = temp_name(dir);
            f.fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (f.fd >= 0) {
                f.temp = name;
                f.slot = register_temp(name);
            } else if (errno != EEXIST) {
                throw f.fail(std::strerror(errno));
            }
        }
        if (f.fd < 0) throw f.fail("cannot create a temporary file");
    }
}

StagedFile::~StagedFile() = default;
StagedFile::StagedFile(StagedFile&&) noexcept = default;
StagedFile& StagedFile::operator=(StagedFile&&) noexcept = default;

const std::filesystem::path& StagedFile::target() const { return impl_->given; }
int StagedFile::fd() const { return impl_->fd; }

void StagedFile::write(const void* data, std::size_t size) {
    const auto* bytes = static_cast<const char*>(data);
    std::size_t written = 0;
    while (written < size) {
        const ssize_t n = ::write(impl_->fd, bytes + written, size - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw impl_->fail(n < 0 ? std::strerror(errno) : "short write");
        written += static_cast<std::size_t>(n);
    }
}

void commit_together(std::span<StagedFile* const> list) {
    std::vector<StagedFile::Impl*> files;
    for (StagedFile* f : list)
        if (f && f->impl_) files.push_back(f->impl_.get());

    // Everything that can fail without touching a target: the data on disk, mode and owner, a name for the rename.
    for (StagedFile::Impl* f : files) {
        if (::fsync(f->fd) != 0 && errno != EINVAL) throw f->fail(std::strerror(errno));
        struct stat old {};
        if (::stat(f->target.c_str(), &old) == 0) {
            // Checked again here: the target may have been replaced by a device or a FIFO while the file was written.
            if (const std::string why = not_replaceable(old.st_mode); !why.empty()) throw f->fail(why);
            // Owner first: a change of owner clears the set-user-ID and set-group-ID bits that fchmod then restores.
            if ((old.st_uid != ::geteuid() || old.st_gid != ::getegid()) &&
                ::fchown(f->fd, old.st_uid, old.st_gid) != 0)
                (void)::fchown(f->fd, static_cast<uid_t>(-1), old.st_gid);  // the group alone, where permitted
            if (::fchmod(f->fd, old.st_mode & 07777) != 0) throw f->fail(std::strerror(errno));
        }
        f->name_it();
        if (::close(f->fd) != 0) {
            f->fd = -1;
            throw f->fail(std::strerror(errno));
        }
        f->fd = -1;
    }

    // Two commits of the same set take turns (see the header); taken before signals are held back, so that a
    // signal still ends a process that waits here.
    std::vector<std::filesystem::path> folders;
    if (files.size() > 1)
        for (const StagedFile::Impl* f : files) folders.push_back(folder_of(f->target));
    const FolderLocks locks(folders);

    // The renames, with signals held back until every target is in place or every one put back.
    commits_running.fetch_add(1);
    struct Finish {
        ~Finish() {
            if (commits_running.fetch_sub(1) == 1 && deferred_signal != 0) std::raise(deferred_signal);
        }
    } finish;

    struct Done {
        StagedFile::Impl* file;
        std::filesystem::path backup;  // a second link to the replaced file; empty when there was none
    };
    std::vector<Done> done;
    auto undo = [&] {
        for (auto it = done.rbegin(); it != done.rend(); ++it) {
            if (it->backup.empty()) ::unlink(it->file->target.c_str());
            else ::rename(it->backup.c_str(), it->file->target.c_str());
        }
    };
    for (StagedFile::Impl* f : files) {
        // Keep the old version under a temporary name until all are in place, so that a failure can put it back.
        std::filesystem::path backup;
        if (files.size() > 1 && ::access(f->target.c_str(), F_OK) == 0) {
            for (int attempt = 0; attempt < 32 && backup.empty(); ++attempt) {
                const std::filesystem::path name = temp_name(folder_of(f->target));
                if (::link(f->target.c_str(), name.c_str()) == 0) backup = name;
                else if (errno != EEXIST) break;  // no hard links here: replaced without a way back
            }
        }
        if (::rename(f->temp.c_str(), f->target.c_str()) != 0) {
            const std::string why = std::strerror(errno);
            if (!backup.empty()) ::unlink(backup.c_str());
            undo();
            throw f->fail(why);
        }
        unregister_temp(f->slot);
        f->slot = -1;
        f->temp.clear();
        done.push_back(Done{f, backup});
    }
    for (const Done& d : done)
        if (!d.backup.empty()) ::unlink(d.backup.c_str());
}

void remove_temporaries_on_signals() {
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction current {};
        if (::sigaction(sig, nullptr, &current) != 0 || current.sa_handler != SIG_DFL) continue;
        struct sigaction action {};
        action.sa_handler = remove_temporaries_and_end;
        sigemptyset(&action.sa_mask);
        ::sigaction(sig, &action, nullptr);
    }
}

}  // namespace texhost
