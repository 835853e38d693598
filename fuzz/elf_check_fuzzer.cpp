// libFuzzer target for the check every plug-in file passes before the dynamic loader sees it (host/plugin/elf_check.h).
// The input is the whole file. The check must never read outside it, whatever its headers claim (AddressSanitizer
// aborts on any such read), and what it accepts must hold what it promises: the loaded extent it reports lies
// inside the file and covers the ELF header and the program header table, so the private copy the loader maps
// from that extent is never cut short.
#include <elf.h>
#include <link.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/plugin/elf_check.h"

namespace {

[[noreturn]] void violated(const char* what) {
    std::fprintf(stderr, "elf check contract violated: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const texhost::ReadAt read = [data, size](std::uint64_t offset, void* buffer, std::size_t want) {
        if (offset >= size) return std::size_t{0};
        const std::size_t n = want < size - offset ? want : static_cast<std::size_t>(size - offset);
        std::memcpy(buffer, data + offset, n);
        return n;
    };
    std::uint64_t loaded = 0;
    const auto problem = texhost::elf_problem(read, size, &loaded);
    if (problem) {
        if (problem->empty()) violated("a refusal without a reason");
        return 0;
    }
    if (loaded > size) violated("the loaded extent runs past the end of the file");
    ElfW(Ehdr) header;
    if (size < sizeof header) violated("a file shorter than an ELF header passed");
    std::memcpy(&header, data, sizeof header);
    if (loaded < sizeof header) violated("the loaded extent leaves out the ELF header");
    if (loaded < header.e_phoff + std::uint64_t{header.e_phnum} * header.e_phentsize)
        violated("the loaded extent leaves out the program header table");
    for (std::uint16_t k = 0; k < header.e_phnum; ++k) {
        ElfW(Phdr) segment;
        std::memcpy(&segment, data + header.e_phoff + std::size_t{k} * sizeof segment, sizeof segment);
        if ((segment.p_type == PT_LOAD || segment.p_type == PT_DYNAMIC) &&
            loaded < std::uint64_t{segment.p_offset} + segment.p_filesz)
            violated("the loaded extent cuts into a segment the loader maps");
    }
    return 0;
}
