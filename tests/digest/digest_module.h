// The loading part of texture_digest: one plug-in module opened, its parameters described, its entry point and
// ResultBlock, and the rand() its oversampling driver draws from seeded. Two forms: through the host's loader on
// Linux (digest_module_loader.cpp), through LoadLibrary and GetProcAddress on Windows (digest_module_windows.cpp).
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "frame/plugin_api.h"

namespace digest {

enum class ParamKind { Integer, Float, Switch, Blank };

struct Param {
    int slot = 0;
    ParamKind kind = ParamKind::Float;
    std::string name;
    float min_value = 0.0f;
    float max_value = 0.0f;
};

struct Module {
    std::vector<Param> params;        // in slot order
    std::vector<ParamSlot> defaults;  // one slot per parameter, as the host's loader fills them
    int subtype_count = 0;
    PluginDoitFn doit = nullptr;
    const float* result_block = nullptr;
    std::shared_ptr<void> library;    // keeps the module loaded
};

// The file of plug-in `name` in `dir` (<name>.so, or <name>.dll on Windows), opened and checked. Throws
// std::runtime_error when it cannot be loaded or is not a plug-in.
Module open_module(const std::filesystem::path& dir, const std::string& name);

// Seeds the generator behind the rand() calls of the modules opened so far: the C library's on Linux. On Windows
// the modules' rand() is bound to the digest's own copy of that sequence (the glibc generator), so that the
// oversampled calls are digested with the same jitter on both systems.
void seed_module_rand(unsigned seed);

}  // namespace digest
