// The check a plug-in file passes before the dynamic loader sees it: a regular file of a sane size holding a
// shared library (ELF type ET_DYN) for this machine's class, byte order and architecture, whose program header
// table and every loadable segment lie inside the file.
//
// The dynamic loader maps loadable segments straight from the file: a segment that runs past the end of a
// truncated file maps pages with nothing behind them, and the first touch of such a page kills the process with
// SIGBUS. The loader also reads a file of any size whole before rejecting it. This check reads the header and the
// program header table only (a few hundred bytes), so a bad file is refused at once, with a reason.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace texhost {

// Plug-in files larger than this are refused unread. The shipped plug-ins are about 5 MB with debug information.
inline constexpr std::uint64_t kMaxPluginFileBytes = std::uint64_t{256} << 20;

// Reads up to `size` bytes at `offset` into `buffer`; returns how many were read (fewer only at the end of the
// data or on an error).
using ReadAt = std::function<std::size_t(std::uint64_t offset, void* buffer, std::size_t size)>;

// Why the `file_size` bytes behind `read` are not a shared library this process can load, or nullopt when they
// pass. The reason is a phrase that completes "'FILE' is not a loadable plug-in: ...".
//
// For a file that passes, *loaded_bytes (when given) is the length of the file's start that holds the ELF header,
// the program header table and everything a program header points at: all the dynamic loader reads. What lies
// beyond it (section headers, symbol tables, debug information) is never loaded.
std::optional<std::string> elf_problem(const ReadAt& read, std::uint64_t file_size,
                                       std::uint64_t* loaded_bytes = nullptr);

// The same for an open file: it must be a regular file of at most kMaxPluginFileBytes.
std::optional<std::string> elf_file_problem(int fd, std::uint64_t* loaded_bytes = nullptr);

// The name of an ELF machine code ("x86-64", "AArch64", ...; "machine N" for others).
std::string elf_machine_name(unsigned machine);

}  // namespace texhost
