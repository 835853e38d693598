// Scratch folders and whole files for the tests (tests/support/test_files.h).
#include "tests/support/test_files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

namespace testsupport {

std::filesystem::path scratch_dir(const std::string& name) {
    const std::filesystem::path dir =
        std::filesystem::path(::testing::TempDir()) / (name + "_" + std::to_string(::getpid()));
    // remove_all and create_directories are the throwing overloads, so a folder that cannot be
    // cleared or made fails the test with std::filesystem::filesystem_error.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

std::string slurp(const std::filesystem::path& file) {
    // Binary mode keeps bytes such as CR LF unchanged where text mode would translate newlines.
    std::ifstream in(file, std::ios::binary);
    // If the open failed, the first iterator already equals the end, so the result is empty and
    // nothing is thrown.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace testsupport
