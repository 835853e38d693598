// texhost's loader: opens a texture plug-in by path, checks it, reads its descriptor into plain C++ values and
// evaluates points through its exported interface. Used by the command-line tool, the renderer and the tests.
//
// A Plugin object is one loaded instance of a library. A library's ResultBlock is shared by every call into that
// instance, so one Plugin must not be called from two threads at once; open one private instance per thread
// (Isolation::Private) to evaluate in parallel.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "frame/plugin_api.h"

namespace texhost {

// A plug-in file that cannot be used: missing, not a shared library, not a texture plug-in, or malformed.
class LoadError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A parameter value that does not fit its parameter.
class ParamError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

enum class ParamKind { Integer, Float, Switch, Blank };

std::string_view to_string(ParamKind kind);

// The kind of parameter a ParamSpec type code declares (an unknown code by how its slot is stored), or nullopt for
// a code whose slot is stored neither way.
std::optional<ParamKind> param_kind(uint32_t type_code);

struct ParamInfo {
    int slot = 0;
    uint32_t type_code = 0;
    ParamKind kind = ParamKind::Float;
    std::string name;
    float default_value = 0.0f;
    float min_value = 0.0f;
    float max_value = 0.0f;
    std::string tip;
};

struct PluginInfo {
    std::string display_name;
    std::vector<std::string> subtypes;
    std::vector<ParamInfo> params;

    // The parameter with this display name, or null.
    const ParamInfo* find_param(std::string_view name) const;
};

// How `now` differs from `before` (the first difference, in words: "it now has 1 sub-type instead of 2"), or
// nullopt when they agree in every field. Numbers are compared bit for bit, so a NaN default equals itself. A
// host that has served or checked requests against `before` treats any difference as another plug-in.
std::optional<std::string> descriptor_change(const PluginInfo& before, const PluginInfo& now);

// The slot of the plug-in's "OSA" parameter (an integer: the sample count an oversampling plug-in's driver reads),
// or nullopt when it has none. Every part of the host that treats oversampled renders apart asks this.
std::optional<int> osa_slot(const PluginInfo& info);

// The slot of the plug-in's "Analytic BumpMp" switch (on: the plug-in returns its own bump normal with each value),
// or nullopt when it has none. Every part of the host that asks whether a plug-in gives normals asks this.
std::optional<int> bump_slot(const PluginInfo& info);

// The current values of a plug-in's parameters: one ParamSlot per ParamSpec entry.
using ParamValues = std::vector<ParamSlot>;

// One evaluation's results, read from the ResultBlock right after the call.
struct Sample {
    int return_code = 0;     // 2 when the plug-in wrote the normal, 0 when not
    float value = 0.0f;      // ResultBlock slot 0
    Float3 normal{};         // ResultBlock slots 5 to 7 (the last normal written)
    float reserved[4] = {};  // ResultBlock slots 1 to 4
};

enum class Isolation {
    Shared,   // the usual dlopen: opening the same file twice gives the same library instance
    Private,  // a separate copy of the library with its own ResultBlock, for one worker thread
};

// Where a file stood when it was looked at: a file replaced by rename, or rewritten, differs in one of these.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t mtime_ns = 0;
    bool operator==(const FileIdentity&) const = default;
};

// The identity of the file at `path` now (links followed), or nullopt when it cannot be looked at.
std::optional<FileIdentity> file_identity(const std::filesystem::path& path);

// One version of a plug-in file: the checked bytes the loader needs, read once into a sealed in-memory file. Every
// private instance opened from one PluginFile runs exactly these bytes, whatever becomes of the file on disk (a
// new version renamed over it, the file rewritten or removed), so that the instances of one render, or of one
// engine's whole life, are all one version. Shared by the instances made from it; they keep it alive.
class PluginFile {
  public:
    // Reads and checks the file. Throws LoadError with a one-line reason on any fault of the file.
    static std::shared_ptr<const PluginFile> read(const std::filesystem::path& path);
    ~PluginFile();
    PluginFile(const PluginFile&) = delete;
    PluginFile& operator=(const PluginFile&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // The file as it was when its bytes were read.
    const FileIdentity& identity() const { return identity_; }

  private:
    friend class Plugin;
    PluginFile() = default;
    std::filesystem::path path_;
    FileIdentity identity_;
    int sealed_fd_ = -1;           // the checked bytes, sealed against any change
    std::uint64_t bytes_ = 0;      // how many of them
    void* anchor_ = nullptr;       // the original, loaded for the copies' dependencies (plugin_host.cpp)
};

class Plugin {
  public:
    // Loads and checks a plug-in. Throws LoadError with a one-line reason on any fault of the file. A private
    // instance opened by path reads the file anew (PluginFile::read); open the instances of one engine from one
    // PluginFile instead, so that they are all one version.
    static Plugin open(const std::filesystem::path& path, Isolation isolation = Isolation::Shared);
    // A private instance of the version `file` holds.
    static Plugin open(std::shared_ptr<const PluginFile> file);

    Plugin(Plugin&&) noexcept;
    Plugin& operator=(Plugin&&) noexcept;
    ~Plugin();

    const std::filesystem::path& path() const;
    const PluginInfo& info() const;

    // The descriptor as the plug-in filled it (pointers into the library).
    const PluginDescriptor& descriptor() const;

    // A ParamBlock holding every parameter's default (integers and switches converted from the float default).
    ParamValues default_params() const;

    // Calls plugin_tex_doit and reads the ResultBlock. `params` must hold one slot per parameter.
    Sample evaluate(int subtype, const ParamValues& params, Float3 point, const Float3* dxt = nullptr,
                    const Float3* dyt = nullptr) const;

    // The raw entry point and ResultBlock, for callers that drive the plug-in themselves.
    PluginDoitFn doit() const;
    const float* result_block() const;

  private:
    struct Impl;
    explicit Plugin(std::unique_ptr<Impl> impl);
    // Reads and checks the descriptor of a library `impl` has loaded.
    static Plugin finish_open(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// A ParamBlock holding every parameter's default (integers and switches converted from the float default).
ParamValues default_params(const PluginInfo& info);

// Parses `text` as a value of `param` by its type code: integers reject fractions, switches take on/off/true/
// false/yes/no/0/1, floats take any decimal, the blank entry takes nothing. Throws ParamError.
// Sets *out_of_range when the value lies outside the parameter's declared minimum and maximum (it is still used).
ParamSlot parse_param_value(const ParamInfo& param, std::string_view text, bool* out_of_range = nullptr);

// The text of a slot's value in the form parse_param_value reads.
std::string format_param_value(const ParamInfo& param, ParamSlot value);

// Index of a sub-type given by name (case-insensitive) or by index. Throws ParamError.
int parse_subtype(const PluginInfo& info, std::string_view text);

// Every plug-in file (*.so) in a folder, sorted by name; the folder itself is not opened as a plug-in.
std::vector<std::filesystem::path> find_plugins(const std::filesystem::path& dir);

}  // namespace texhost
