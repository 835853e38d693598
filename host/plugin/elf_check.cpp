/*
 * Checks a plug-in file's ELF header and program header table against what this process can load,
 * through a ReadAt callback, and returns a reason at the first failure. The order matters: the
 * identification bytes are checked first, because the full header and the table are read as this
 * process's own ElfW structs, which is only meaningful once class and byte order match.
 * elf_file_problem adapts an open descriptor to ReadAt with pread.
 */
#include "host/plugin/elf_check.h"

#include <elf.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace texhost {

namespace {

#if defined(__x86_64__)
constexpr unsigned kThisMachine = EM_X86_64;
#elif defined(__aarch64__)
constexpr unsigned kThisMachine = EM_AARCH64;
#elif defined(__i386__)
constexpr unsigned kThisMachine = EM_386;
#elif defined(__arm__)
constexpr unsigned kThisMachine = EM_ARM;
#elif defined(__riscv)
constexpr unsigned kThisMachine = EM_RISCV;
#elif defined(__powerpc64__)
constexpr unsigned kThisMachine = EM_PPC64;
#elif defined(__s390x__)
constexpr unsigned kThisMachine = EM_S390;
#else
#error "texhost: unknown machine; add its ELF machine code here"
#endif

// These are compared with the file's identification bytes before any multi-byte field is read.
constexpr unsigned char kThisClass = sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;
constexpr unsigned char kThisByteOrder = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? ELFDATA2LSB : ELFDATA2MSB;

// More program headers than any real library has; the table is read in one piece.
constexpr unsigned kMaxProgramHeaders = 512;

// Each is called only after the value has been checked as one of its two valid codes.
std::string bits(unsigned char elf_class) { return elf_class == ELFCLASS64 ? "64-bit" : "32-bit"; }
std::string order(unsigned char data) { return data == ELFDATA2LSB ? "little-endian" : "big-endian"; }

}  // namespace

// An unlisted code falls through to a number, e.g. 9999 gives "machine 9999".
std::string elf_machine_name(unsigned machine) {
    switch (machine) {
        case EM_X86_64: return "x86-64";
        case EM_AARCH64: return "AArch64";
        case EM_386: return "x86 (32-bit)";
        case EM_ARM: return "ARM (32-bit)";
        case EM_RISCV: return "RISC-V";
        case EM_PPC64: return "POWER (64-bit)";
        case EM_PPC: return "PowerPC (32-bit)";
        case EM_S390: return "IBM Z";
        case EM_MIPS: return "MIPS";
        case EM_LOONGARCH: return "LoongArch";
        default: return "machine " + std::to_string(machine);
    }
}

std::optional<std::string> elf_problem(const ReadAt& read, std::uint64_t file_size, std::uint64_t* loaded_bytes) {
    // The size is checked first, so an oversized file is refused before any byte is read.
    if (file_size > kMaxPluginFileBytes)
        return "the file is " + std::to_string(file_size) + " bytes, more than any plug-in (at most " +
               std::to_string(kMaxPluginFileBytes) + ")";

    unsigned char ident[EI_NIDENT] = {};
    const std::size_t got = read(0, ident, sizeof ident);
    // Fewer than 4 bytes leaves no magic to compare; a size of 0 is reported as empty rather than
    // as a non-ELF file.
    if (got < 4 || std::memcmp(ident, ELFMAG, SELFMAG) != 0)
        return file_size == 0 ? std::string("the file is empty") : std::string("not a shared library (no ELF header)");
    if (got < sizeof ident) return "the file is cut short inside its ELF header";
    if (ident[EI_CLASS] != ELFCLASS32 && ident[EI_CLASS] != ELFCLASS64) return "unknown ELF class";
    if (ident[EI_DATA] != ELFDATA2LSB && ident[EI_DATA] != ELFDATA2MSB) return "unknown ELF byte order";
    if (ident[EI_CLASS] != kThisClass)
        return "a " + bits(ident[EI_CLASS]) + " library; texhost is a " + bits(kThisClass) + " program";
    if (ident[EI_DATA] != kThisByteOrder)
        return "a " + order(ident[EI_DATA]) + " library; this machine is " + order(kThisByteOrder);
    if (ident[EI_VERSION] != EV_CURRENT) return "unknown ELF version " + std::to_string(ident[EI_VERSION]);

    ElfW(Ehdr) header{};
    // Rereads from offset 0 as the native header; a file holding only the identification bytes
    // stops here.
    if (read(0, &header, sizeof header) < sizeof header) return "the file is cut short inside its ELF header";
    if (header.e_machine != kThisMachine)
        return "built for " + elf_machine_name(header.e_machine) + "; this texhost runs on " +
               elf_machine_name(kThisMachine);
    if (header.e_type != ET_DYN) {
        switch (header.e_type) {
            case ET_EXEC: return "an executable program, not a shared library";
            case ET_REL: return "an object file (.o), not a shared library";
            case ET_CORE: return "a core dump, not a shared library";
            default: return "ELF type " + std::to_string(header.e_type) + ", not a shared library";
        }
    }
    if (header.e_phnum == 0) return "it has no program headers";
    // The table is read below as an array of native entries, so each entry must be exactly that
    // size.
    if (header.e_phentsize != sizeof(ElfW(Phdr)))
        return "its program headers are " + std::to_string(header.e_phentsize) + " bytes each, not " +
               std::to_string(sizeof(ElfW(Phdr)));
    if (header.e_phnum > kMaxProgramHeaders)
        return "it claims " + std::to_string(header.e_phnum) + " program headers (at most " +
               std::to_string(kMaxProgramHeaders) + ")";
    // At most 512 entries, so this product cannot overflow 64 bits.
    const std::uint64_t table_bytes = std::uint64_t{header.e_phnum} * sizeof(ElfW(Phdr));
    // Comparing against file_size - e_phoff, after ruling out e_phoff > file_size, avoids the
    // overflow that e_phoff + table_bytes could cause.
    if (header.e_phoff > file_size || table_bytes > file_size - header.e_phoff)
        return "the file is cut short: its program header table ends past byte " + std::to_string(file_size);

    std::vector<ElfW(Phdr)> segments(header.e_phnum);
    if (read(header.e_phoff, segments.data(), table_bytes) < table_bytes)
        return "cannot read its program header table";
    unsigned loadable = 0;
    bool dynamic = false;
    // The loaded extent starts at whichever ends later, the header or the table, and grows with
    // each segment that lies inside the file.
    std::uint64_t extent = std::max<std::uint64_t>(sizeof header, header.e_phoff + table_bytes);
    for (const ElfW(Phdr)& s : segments) {
        // A segment of another type pointing past the end sets the extent to the whole file; a
        // loadable or dynamic one there is refused just below instead.
        if (s.p_offset <= file_size && s.p_filesz <= file_size - s.p_offset)
            extent = std::max<std::uint64_t>(extent, static_cast<std::uint64_t>(s.p_offset) + s.p_filesz);
        else if (s.p_type != PT_LOAD && s.p_type != PT_DYNAMIC)
            extent = file_size;  // a header pointing past the end: keep the whole file, as it is
        if (s.p_type != PT_LOAD && s.p_type != PT_DYNAMIC) continue;
        // For a 4096-byte file, a segment at offset 4000 with 200 file bytes fails (200 > 96) and
        // is reported as ending at byte 4200.
        if (s.p_offset > file_size || s.p_filesz > file_size - s.p_offset)
            return std::string("the file is cut short: ") + (s.p_type == PT_LOAD ? "a loadable" : "the dynamic") +
                   " segment ends at byte " + std::to_string(static_cast<std::uint64_t>(s.p_offset) + s.p_filesz) +
                   " of a " + std::to_string(file_size) + "-byte file";
        if (s.p_type == PT_LOAD) {
            if (s.p_filesz > s.p_memsz) return "a loadable segment is larger in the file than in memory";
            ++loadable;
        } else {
            dynamic = true;
        }
    }
    if (loadable == 0) return "it has no loadable segment";
    if (!dynamic) return "it has no dynamic section (a static executable?)";
    // Written only for a file that passes every check.
    if (loaded_bytes) *loaded_bytes = extent;
    return std::nullopt;
}

std::optional<std::string> elf_file_problem(int fd, std::uint64_t* loaded_bytes) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return std::string("cannot examine it: ") + std::strerror(errno);
    if (!S_ISREG(st.st_mode)) return std::string("not a regular file");
    // Loops until `size` bytes are read, retrying on EINTR; end of file or any other error stops
    // early, and the short count makes elf_problem report a cut-short file.
    const ReadAt read = [fd](std::uint64_t offset, void* buffer, std::size_t size) {
        std::size_t done = 0;
        while (done < size) {
            const ssize_t n = ::pread(fd, static_cast<char*>(buffer) + done, size - done,
                                      static_cast<off_t>(offset + done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        return done;
    };
    return elf_problem(read, static_cast<std::uint64_t>(st.st_size), loaded_bytes);
}

}  // namespace texhost
