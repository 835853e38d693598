// Safe replacement of output files: a new version is written to a temporary file beside the file it replaces and
// put in place by a rename only when it is complete, so that a failed or interrupted write never leaves a partial
// or missing file behind.
//
//   - The temporary lives in the folder of the file finally named: a symbolic link is followed (through any chain
//     of links) and its target is written, the link kept, as other image tools do.
//   - A replaced file keeps its permission bits and, where the process may set them, its owner and group.
//   - While being written the temporary has no name at all where the file system allows it (O_TMPFILE): nothing
//     can be left behind, not even by SIGKILL. It gets a short name (".texhost-XXXXXX") only for the rename, so
//     any target name the file system accepts works. Where unnamed files are not supported, the short name is
//     used from the start.
//   - remove_temporaries_on_signals() makes SIGINT, SIGTERM and SIGHUP remove every named temporary before the
//     process ends as the signal says; a signal arriving during a commit waits until the commit is complete.
//   - Only regular files are replaced. A target that is a folder, a device, a FIFO or a socket (named directly or
//     through links) is refused before anything is written, and again at the commit: renaming over it would take
//     the node away from everyone else using it (as root, a link to /dev/null would replace /dev/null).
//   - commit_together() puts several files in place as one: all of them, or none (a value image and its normal
//     map never end up from two different renders).
//   - Two commits of the same set at once (two renders writing the same value image and normal map) never leave
//     the set mixed: a commit of more than one file holds an exclusive flock() on the folder of each file (an fd
//     of the folder itself, so no lock file is ever created; folders taken in device and inode order, so that
//     two sets sharing folders cannot deadlock) from the first rename to the last. The later commit then replaces
//     every file of the earlier one. The lock is advisory: it orders texhost's commits, not other programs'. A
//     folder that cannot be opened for reading, or a file system without flock(), is committed without it.
//
// Streaming writers (an encoder writing band by band) write through fd() or write() as the data is ready.
#pragma once

#include <cstddef>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <span>
#include <stdexcept>

namespace texhost {

// A file that cannot be written or put in place; the message is one line naming the file.
class FileError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The file a path finally names: symbolic links followed, also when the last one dangles (its target would be
// created). Returns the path itself when it is no link. Throws FileError for a loop of links.
std::filesystem::path final_target(const std::filesystem::path& path);

// The file a path finally names, as an absolute path with every link followed, dangling or not, in the folders
// too: two paths name the same file exactly when their resolved targets are equal. Throws FileError for a loop.
std::filesystem::path resolved_target(const std::filesystem::path& path);

// Throws FileError ("cannot write 'x': it is a character device, not a regular file") when the file a path finally
// names exists and is not a regular file. A missing file is fine: it would be created.
void check_replaceable(const std::filesystem::path& path);

// A new version of one file, written beside it and not yet in place.
class StagedFile {
  public:
    // Opens the temporary in the folder of final_target(target). Throws FileError (folder missing or unwritable,
    // target not a regular file).
    explicit StagedFile(const std::filesystem::path& target);
    ~StagedFile();  // a file never committed is abandoned: the temporary is removed, the target untouched
    StagedFile(StagedFile&&) noexcept;
    StagedFile& operator=(StagedFile&&) noexcept;

    const std::filesystem::path& target() const;  // as given to the constructor
    int fd() const;                               // the open temporary, for writers of their own
    void write(const void* data, std::size_t size);  // all of it, or throws FileError (disk full, file too large)

  private:
    friend void commit_together(std::span<StagedFile* const> files);
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Puts every staged file in place (null entries are skipped): each is flushed to disk, given the mode and owner of
// the file it replaces, and renamed over it, under the folder locks when there is more than one. If any step fails for any of them, none is replaced (files already
// renamed are put back) and FileError names the file and the reason. The staged files are used up either way.
void commit_together(std::span<StagedFile* const> files);
inline void commit_together(std::initializer_list<StagedFile*> files) {
    commit_together(std::span<StagedFile* const>(files.begin(), files.size()));
}

// SIGINT, SIGTERM and SIGHUP remove the named temporaries of this process, then end it as the signal would.
// Installed only for signals still at their default action (a server's own handlers, or a SIGHUP ignored by nohup,
// are kept). Call once, early, in a program that writes files.
void remove_temporaries_on_signals();

}  // namespace texhost
