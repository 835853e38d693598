// Files for tests that write them: a fresh folder of a test's own, and a file's whole contents to compare.
#pragma once

#include <filesystem>
#include <string>

namespace testsupport {

// A fresh, empty folder for one test: `name` and this process's id under GoogleTest's temporary folder (emptied
// when it is left from an earlier run), so that test programs running side by side never share one.
std::filesystem::path scratch_dir(const std::string& name);

// The whole of a file, byte for byte; empty when it cannot be read.
std::string slurp(const std::filesystem::path& file);

}  // namespace testsupport
