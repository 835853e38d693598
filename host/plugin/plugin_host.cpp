#include "host/plugin/plugin_host.h"
#include "host/plugin/elf_check.h"
#include "host/base/text.h"

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/mman.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <charconv>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <system_error>

namespace texhost {

namespace {

// Sanity limits on what a descriptor may claim: far above any real plug-in, far below what would make the host
// walk off the plug-in's tables.
constexpr int32_t kMaxParams = 256;
constexpr int32_t kMaxSubtypes = 256;

LoadError not_loadable(const std::filesystem::path& path, const std::string& reason) {
    return LoadError(quoted(path) + " is not a loadable plug-in: " + reason);
}

// dlopen searches the library path for a bare name; a path with a slash opens exactly that file.
std::string dlopen_name(const std::filesystem::path& path) {
    return path.has_parent_path() ? path.string() : "./" + path.string();
}

// The dynamic loader's message about the file it knew as `loaded_as`, naming the user's file instead, without the
// file name the message starts with.
std::string loader_message(const char* error, const std::string& loaded_as, const std::filesystem::path& path) {
    std::string text = error ? error : "unknown error";
    if (text.starts_with(loaded_as + ": ")) text.erase(0, loaded_as.size() + 2);
    for (std::size_t at = text.find(loaded_as); at != std::string::npos; at = text.find(loaded_as, at))
        text.replace(at, loaded_as.size(), quoted(path)), at += quoted(path).size();
    return text;
}

// A string stored in a fixed-size, NUL-terminated field; nullopt when the field has no terminator.
std::optional<std::string> fixed_string(const char* field, std::size_t size) {
    const void* end = std::memchr(field, '\0', size);
    if (end == nullptr) return std::nullopt;
    return std::string(field, static_cast<const char*>(end));
}

// The plug-in file, opened for reading and checked (host/plugin/elf_check.h) before the dynamic loader sees it.
// Non-blocking, so that a FIFO with a plug-in's name cannot stall the open; reads of a regular file never block.
int open_checked(const std::filesystem::path& path, std::uint64_t* loaded_bytes = nullptr) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        const int error = errno;
        if (error == ENOENT) throw LoadError("cannot open plug-in " + quoted(path) + ": no such file");
        throw LoadError("cannot read plug-in " + quoted(path) + ": " + std::strerror(error));
    }
    if (const auto problem = elf_file_problem(fd, loaded_bytes)) {
        ::close(fd);
        throw not_loadable(path, *problem);
    }
    return fd;
}

// Copies `size` bytes of `from` into `to` inside the kernel (no copy in this process's memory).
bool copy_in_kernel(int from, int to, std::uint64_t size) {
    loff_t in = 0, out = 0;
    bool use_sendfile = false;
    while (static_cast<std::uint64_t>(in) < size) {
        const std::size_t chunk = static_cast<std::size_t>(std::min<std::uint64_t>(size - static_cast<std::uint64_t>(in), 1u << 30));
        ssize_t n;
        if (!use_sendfile) {
            n = ::copy_file_range(from, &in, to, &out, chunk, 0);
            if (n < 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)) {
                use_sendfile = true;  // file systems or kernels without it between these two files
                continue;
            }
        } else {
            off_t offset = in;
            n = ::sendfile(to, from, &offset, chunk);
            if (n > 0) in = offset;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
    }
    return true;
}

// A private copy of the checked library: an anonymous in-memory file with the same bytes, so that the dynamic
// loader sees a new file and maps a new instance with its own static data. The bytes come from one PluginFile: the
// plug-in file is read once (PluginFile::read: only what the loader reads, elf_problem's loaded bytes, as a plug-in
// built with debug information is mostly sections it never loads), sealed against any change and checked, and
// every copy is made from that sealed file, never from the path again. So the bytes loaded are the bytes checked,
// and every instance made from one PluginFile is the same version even if the file on disk is replaced meanwhile.
//
// Each instance needs a file of its own: the loader recognises a library it has loaded by its file's device and
// inode, and would hand out the first instance again.
//
// The loader names a copy by its /proc/self/fd path, so its $ORIGIN would be /proc/self/fd. The original is
// therefore loaded once per PluginFile (its anchor, never called): the libraries it needs are found beside it
// through its own $ORIGIN, and a copy's identical DT_NEEDED entries then match those already loaded libraries by
// name.
//
// A copy's file stays open (in *fd_out) as long as the instance is loaded: the loader recognises loaded libraries
// by their path, and a closed descriptor's number, and with it the /proc/self/fd path, would be handed to the next
// copy.
int sealed_copy(int from, std::uint64_t bytes, const std::filesystem::path& path) {
    const int fd = memfd_create("texhost-plugin", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) throw LoadError(std::string("cannot make a private plug-in copy: ") + std::strerror(errno));
    if (!copy_in_kernel(from, fd, bytes)) {
        const int error = errno;
        ::close(fd);
        throw LoadError("cannot copy plug-in " + quoted(path) + ": " + std::strerror(error));
    }
    ::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL);
    return fd;
}

void* dlopen_private(const PluginFile& file, int sealed_fd, std::uint64_t bytes, int* fd_out) {
    const int fd = sealed_copy(sealed_fd, bytes, file.path());
    const std::string fd_path = "/proc/self/fd/" + std::to_string(fd);
    void* handle = dlopen(fd_path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* error = dlerror();
        ::close(fd);
        throw not_loadable(file.path(), loader_message(error, fd_path, file.path()));
    }
    *fd_out = fd;
    return handle;
}

FileIdentity identity_of(const struct stat& st) {
    return FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                        static_cast<std::uint64_t>(st.st_size),
                        static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

// The address ranges a loaded library occupies, with their protection (PF_R, PF_W, PF_X): its loadable segments
// as mapped. Every pointer a descriptor gives must lie inside one of them.
struct Segment {
    std::uintptr_t begin = 0, end = 0;
    unsigned flags = 0;
};

std::vector<Segment> mapped_segments(void* handle) {
    struct link_map* map = nullptr;
    if (dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || !map) return {};
    struct Search {
        const struct link_map* map;
        std::vector<Segment> segments;
    } search{map, {}};
    dl_iterate_phdr(
        [](struct dl_phdr_info* info, std::size_t, void* data) {
            auto* s = static_cast<Search*>(data);
            if (info->dlpi_addr != s->map->l_addr || !info->dlpi_name || !s->map->l_name ||
                std::strcmp(info->dlpi_name, s->map->l_name) != 0)
                return 0;
            for (ElfW(Half) k = 0; k < info->dlpi_phnum; ++k) {
                const ElfW(Phdr)& p = info->dlpi_phdr[k];
                if (p.p_type != PT_LOAD) continue;
                const std::uintptr_t begin = info->dlpi_addr + p.p_vaddr;
                s->segments.push_back(Segment{begin, begin + p.p_memsz, p.p_flags});
            }
            return 1;
        },
        &search);
    return search.segments;
}

// Whether [p, p + size) lies inside one segment that has every flag in `flags`.
bool inside(const std::vector<Segment>& segments, const void* p, std::size_t size, unsigned flags) {
    const auto begin = reinterpret_cast<std::uintptr_t>(p);
    if (!p || begin + size < begin) return false;
    for (const Segment& s : segments)
        if (begin >= s.begin && begin + size <= s.end && (s.flags & flags) == flags) return true;
    return false;
}

}  // namespace

std::optional<ParamKind> param_kind(uint32_t type_code) {
    switch (type_code) {
        case PARAM_TYPE_INT: return ParamKind::Integer;
        case PARAM_TYPE_SWITCH: return ParamKind::Switch;
        case PARAM_TYPE_FLOAT: return ParamKind::Float;
        case PARAM_TYPE_BLANK: return ParamKind::Blank;
        default: break;
    }
    // Unknown codes: the low byte says how the slot is stored.
    if (PARAM_STORAGE(type_code) == PARAM_STORAGE_INT) return ParamKind::Integer;
    if (PARAM_STORAGE(type_code) == PARAM_STORAGE_FLOAT) return ParamKind::Float;
    return std::nullopt;
}

std::string_view to_string(ParamKind kind) {
    switch (kind) {
        case ParamKind::Integer: return "int";
        case ParamKind::Float: return "float";
        case ParamKind::Switch: return "switch";
        case ParamKind::Blank: return "blank";
    }
    return "?";
}

const ParamInfo* PluginInfo::find_param(std::string_view name) const {
    for (const ParamInfo& p : params)
        if (p.name == name) return &p;
    return nullptr;
}

std::optional<int> osa_slot(const PluginInfo& info) {
    const ParamInfo* osa = info.find_param("OSA");
    if (!osa || osa->kind != ParamKind::Integer) return std::nullopt;
    return osa->slot;
}

std::optional<int> bump_slot(const PluginInfo& info) {
    const ParamInfo* bump = info.find_param("Analytic BumpMp");
    if (!bump || bump->kind != ParamKind::Switch) return std::nullopt;
    return bump->slot;
}

std::optional<FileIdentity> file_identity(const std::filesystem::path& path) {
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return identity_of(st);
}

std::shared_ptr<const PluginFile> PluginFile::read(const std::filesystem::path& path) {
    std::shared_ptr<PluginFile> file(new PluginFile());
    file->path_ = path;
    // Read the file once: its identity and its bytes come from the same open file.
    const int original = open_checked(path, &file->bytes_);
    struct stat st{};
    if (::fstat(original, &st) == 0) file->identity_ = identity_of(st);
    try {
        file->sealed_fd_ = sealed_copy(original, file->bytes_, path);
    } catch (...) {
        ::close(original);
        throw;
    }
    ::close(original);
    if (const auto problem = elf_file_problem(file->sealed_fd_))
        throw not_loadable(path, "it changed while it was being loaded: " + *problem);

    file->anchor_ = dlopen(dlopen_name(path).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!file->anchor_) throw not_loadable(path, loader_message(dlerror(), path.string(), path));
    return file;
}

PluginFile::~PluginFile() {
    if (anchor_) dlclose(anchor_);
    if (sealed_fd_ >= 0) ::close(sealed_fd_);
}

namespace {

bool same_bits(float a, float b) { return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b); }

std::string count_text(std::size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

std::optional<std::string> descriptor_change(const PluginInfo& before, const PluginInfo& now) {
    if (before.display_name != now.display_name)
        return "its display name is now \"" + printable(now.display_name) + "\" instead of \"" +
               printable(before.display_name) + "\"";
    if (before.subtypes.size() != now.subtypes.size())
        return "it now has " + count_text(now.subtypes.size(), "sub-type", "sub-types") + " instead of " +
               std::to_string(before.subtypes.size());
    for (std::size_t i = 0; i < now.subtypes.size(); ++i)
        if (before.subtypes[i] != now.subtypes[i])
            return "its sub-type " + std::to_string(i) + " is now named \"" + printable(now.subtypes[i]) + "\"";
    if (before.params.size() != now.params.size())
        return "it now has " + count_text(now.params.size(), "parameter", "parameters") + " instead of " +
               std::to_string(before.params.size());
    for (std::size_t i = 0; i < now.params.size(); ++i) {
        const ParamInfo& a = before.params[i];
        const ParamInfo& b = now.params[i];
        if (a.slot != b.slot || a.type_code != b.type_code || a.kind != b.kind || a.name != b.name ||
            !same_bits(a.default_value, b.default_value) || !same_bits(a.min_value, b.min_value) ||
            !same_bits(a.max_value, b.max_value) || a.tip != b.tip)
            return "its parameter " + std::to_string(i) + " (\"" + printable(a.name) + "\") changed";
    }
    return std::nullopt;
}

struct Plugin::Impl {
    std::filesystem::path path;
    void* handle = nullptr;
    int private_fd = -1;     // the in-memory copy behind a private instance
    std::shared_ptr<const PluginFile> file;  // the version it was copied from (it holds the anchor)
    PluginDescriptor descriptor{};
    PluginDoitFn doit = nullptr;
    PluginInfo info;

    ~Impl() {
        if (handle) dlclose(handle);
        if (private_fd >= 0) ::close(private_fd);
    }
};

Plugin::Plugin(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Plugin::Plugin(Plugin&&) noexcept = default;
Plugin& Plugin::operator=(Plugin&&) noexcept = default;
Plugin::~Plugin() = default;

Plugin Plugin::open(std::shared_ptr<const PluginFile> file) {
    auto impl = std::make_unique<Impl>();
    impl->path = file->path();
    impl->handle = dlopen_private(*file, file->sealed_fd_, file->bytes_, &impl->private_fd);
    impl->file = std::move(file);
    return finish_open(std::move(impl));
}

Plugin Plugin::open(const std::filesystem::path& path, Isolation isolation) {
    if (isolation == Isolation::Private) return open(PluginFile::read(path));
    auto impl = std::make_unique<Impl>();
    impl->path = path;
    {
        ::close(open_checked(path));
        const std::string file = dlopen_name(path);
        impl->handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!impl->handle) throw not_loadable(path, loader_message(dlerror(), file, path));
    }
    return finish_open(std::move(impl));
}

Plugin Plugin::finish_open(std::unique_ptr<Impl> impl) {
    const std::filesystem::path& path = impl->path;
    const std::vector<Segment> segments = mapped_segments(impl->handle);

    // The five exports, each a function inside this library (not one it merely pulls in from another).
    auto symbol = [&](const char* name) {
        void* s = dlsym(impl->handle, name);
        if (!s) throw LoadError(quoted(path) + " is not a texture plug-in: it does not export " + name);
        if (!inside(segments, s, 1, PF_X))
            throw LoadError(quoted(path) + " is not a texture plug-in: its " + name + " is not code in the library");
        return s;
    };
    auto* get_version = reinterpret_cast<PluginGetVersionFn>(symbol("plugin_tex_getversion"));
    auto* get_info = reinterpret_cast<PluginGetInfoFn>(symbol("plugin_getinfo"));
    symbol("plugin_init");
    symbol("plugin_but_changed");
    impl->doit = reinterpret_cast<PluginDoitFn>(symbol("plugin_tex_doit"));

    const int version = get_version();
    if (version != PLUGIN_API_VERSION)
        throw LoadError(quoted(path) + " speaks plug-in interface version " + std::to_string(version) +
                        ", texhost speaks version " + std::to_string(PLUGIN_API_VERSION));

    // Every pointer and count the descriptor gives is checked against the library's own mapped storage before
    // anything is read through it.
    PluginDescriptor& d = impl->descriptor;
    get_info(&d);
    auto bad = [&](const std::string& what) { return LoadError(quoted(path) + " has a malformed descriptor: " + what); };

    if (!d.display_name) throw bad("no display name");
    if (!inside(segments, d.display_name, PLUGIN_NAME_SIZE, PF_R))
        throw bad("the display name is not in the library's storage");
    auto name = fixed_string(d.display_name, PLUGIN_NAME_SIZE);
    if (!name) throw bad("the display name is not terminated within " + std::to_string(PLUGIN_NAME_SIZE) + " bytes");
    impl->info.display_name = *name;

    if (d.subtype_count < 0 || d.subtype_count > kMaxSubtypes)
        throw bad("sub-type count " + std::to_string(d.subtype_count) + " is out of range");
    if (d.subtype_count > 0 && !d.subtype_names) throw bad("sub-type names missing");
    if (d.subtype_count > 0 &&
        !inside(segments, d.subtype_names, static_cast<std::size_t>(d.subtype_count) * SUBTYPE_NAME_SIZE, PF_R))
        throw bad("the " + std::to_string(d.subtype_count) + " sub-type names run outside the library's storage");
    for (int32_t i = 0; i < d.subtype_count; ++i) {
        // Each name fills a zero-filled field: an empty field, or one with bytes after its terminator, is not a name
        // but whatever follows the last one.
        const char* field = d.subtype_names + static_cast<std::ptrdiff_t>(i) * SUBTYPE_NAME_SIZE;
        auto s = fixed_string(field, SUBTYPE_NAME_SIZE);
        if (!s) throw bad("sub-type " + std::to_string(i) + " is not terminated within its field");
        const bool zero_filled = std::all_of(field + s->size(), field + SUBTYPE_NAME_SIZE, [](char c) { return c == 0; });
        if (s->empty() || !zero_filled)
            throw bad("it claims " + std::to_string(d.subtype_count) + " sub-types but names only " + std::to_string(i));
        impl->info.subtypes.push_back(*s);
    }

    if (d.param_count < 0 || d.param_count > kMaxParams)
        throw bad("parameter count " + std::to_string(d.param_count) + " is out of range");
    if (d.param_count > 0 && !d.param_table) throw bad("parameter table missing");
    if (d.param_count > 0 &&
        (reinterpret_cast<std::uintptr_t>(d.param_table) % alignof(ParamSpec) != 0 ||
         !inside(segments, d.param_table, static_cast<std::size_t>(d.param_count) * sizeof(ParamSpec), PF_R)))
        throw bad("the table of " + std::to_string(d.param_count) + " parameters is not in the library's storage");
    for (int32_t i = 0; i < d.param_count; ++i) {
        const ParamSpec& spec = d.param_table[i];
        ParamInfo p;
        p.slot = i;
        p.type_code = spec.type_code;
        const auto kind = param_kind(spec.type_code);
        if (!kind) throw bad("parameter " + std::to_string(i) + " has an unknown type code");
        p.kind = *kind;
        auto pname = fixed_string(spec.param_name, PARAM_NAME_SIZE);
        auto tip = fixed_string(spec.tip, PARAM_TIP_SIZE);
        if (!pname || !tip) throw bad("parameter " + std::to_string(i) + " has an unterminated name or tip");
        p.name = *pname;
        p.tip = *tip;
        p.default_value = spec.default_value;
        p.min_value = spec.min_value;
        p.max_value = spec.max_value;
        impl->info.params.push_back(std::move(p));
    }
    if (!d.result_block) throw bad("no result block");
    if (reinterpret_cast<std::uintptr_t>(d.result_block) % alignof(float) != 0 ||
        !inside(segments, d.result_block, RESULT_BLOCK_SLOTS * sizeof(float), PF_R | PF_W))
        throw bad("the result block is not in the library's writable storage");

    return Plugin(std::move(impl));
}

const std::filesystem::path& Plugin::path() const { return impl_->path; }
const PluginInfo& Plugin::info() const { return impl_->info; }
const PluginDescriptor& Plugin::descriptor() const { return impl_->descriptor; }
PluginDoitFn Plugin::doit() const { return impl_->doit; }
const float* Plugin::result_block() const { return impl_->descriptor.result_block; }

ParamValues default_params(const PluginInfo& info) {
    ParamValues values(info.params.size());
    for (const ParamInfo& p : info.params) {
        ParamSlot slot{};
        if (p.kind == ParamKind::Float || p.kind == ParamKind::Blank) {
            slot.f = p.default_value;
        } else {
            // Integer defaults are whole numbers well inside the int range; anything else is taken as 0.
            const float d = p.default_value;
            slot.i = (std::isfinite(d) && std::fabs(d) < 0x1p31f) ? static_cast<int32_t>(d) : 0;
        }
        values[static_cast<std::size_t>(p.slot)] = slot;
    }
    return values;
}

ParamValues Plugin::default_params() const { return texhost::default_params(impl_->info); }

Sample Plugin::evaluate(int subtype, const ParamValues& params, Float3 point, const Float3* dxt,
                        const Float3* dyt) const {
    if (params.size() != impl_->info.params.size())
        throw ParamError("parameter block has " + std::to_string(params.size()) + " slots, the plug-in needs " +
                         std::to_string(impl_->info.params.size()));
    // The plug-in never writes through these pointers; copies keep the caller's values const-correct.
    ParamValues block = params;
    Float3 dx = dxt ? *dxt : Float3{}, dy = dyt ? *dyt : Float3{};
    Sample s;
    s.return_code = impl_->doit(subtype, block.data(), &point, dxt ? &dx : nullptr, dyt ? &dy : nullptr);
    const float* r = impl_->descriptor.result_block;
    s.value = r[RESULT_SLOT_VALUE];
    std::copy(r + RESULT_SLOT_RESERVED_BEGIN, r + RESULT_SLOT_RESERVED_END, s.reserved);
    s.normal = Float3{r[RESULT_SLOT_NORMAL_X], r[RESULT_SLOT_NORMAL_Y], r[RESULT_SLOT_NORMAL_Z]};
    return s;
}

ParamSlot parse_param_value(const ParamInfo& param, std::string_view raw, bool* out_of_range) {
    const std::string_view text = trim(raw);
    auto fail = [&](const std::string& why) {
        return ParamError("bad value '" + echo(raw) + "' for \"" + param.name + "\": " + why);
    };
    ParamSlot slot{};
    double numeric = 0.0;
    switch (param.kind) {
        case ParamKind::Blank:
            throw ParamError("\"" + param.name + "\" is a spacer entry and takes no value");
        case ParamKind::Switch: {
            const std::string t = lowercase(text);
            if (t == "on" || t == "1" || t == "true" || t == "yes") slot.i = 1;
            else if (t == "off" || t == "0" || t == "false" || t == "no") slot.i = 0;
            else throw fail("a switch takes on, off, 1 or 0");
            numeric = slot.i;
            break;
        }
        case ParamKind::Integer: {
            int64_t v = 0;
            std::string_view t = text;
            if (!t.empty() && t.front() == '+') {
                t.remove_prefix(1);
                if (!t.empty() && (t.front() == '-' || t.front() == '+')) throw fail("two signs");
            }
            const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
            if (ec == std::errc::result_out_of_range || (ec == std::errc() && end == t.data() + t.size() &&
                                                         (v < INT32_MIN || v > INT32_MAX)))
                throw fail("out of the 32-bit integer range");
            if (ec != std::errc() || end != t.data() + t.size() || t.empty()) throw fail("expected a whole number");
            slot.i = static_cast<int32_t>(v);
            numeric = static_cast<double>(v);
            break;
        }
        case ParamKind::Float: {
            std::string_view t = text;
            if (!t.empty() && t.front() == '+') {
                t.remove_prefix(1);
                if (!t.empty() && (t.front() == '-' || t.front() == '+')) throw fail("two signs");
            }
            float v = 0.0f;
            const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
            if (t.empty() || end != t.data() + t.size() || (ec != std::errc() && ec != std::errc::result_out_of_range))
                throw fail("expected a number");
            if (ec == std::errc::result_out_of_range) throw fail("out of the 32-bit float range");
            slot.f = v;
            numeric = v;
            break;
        }
    }
    if (out_of_range)
        *out_of_range = !(numeric >= param.min_value && numeric <= param.max_value);
    return slot;
}

std::string format_param_value(const ParamInfo& param, ParamSlot value) {
    switch (param.kind) {
        case ParamKind::Switch: return value.i ? "on" : "off";
        case ParamKind::Integer: return std::to_string(value.i);
        case ParamKind::Blank: return "";
        case ParamKind::Float: return number_text(value.f);  // reads back as the same float
    }
    return "";
}

int parse_subtype(const PluginInfo& info, std::string_view raw) {
    const std::string_view text = trim(raw);
    const std::string wanted = lowercase(text);
    for (std::size_t i = 0; i < info.subtypes.size(); ++i)
        if (lowercase(info.subtypes[i]) == wanted) return static_cast<int>(i);
    if (const std::optional<int> index = parse_int(text)) return *index;
    std::string known;
    for (const std::string& s : info.subtypes) known += (known.empty() ? "" : ", ") + s;
    throw ParamError("unknown sub-type '" + echo(raw) + "' for " + info.display_name +
                     (known.empty() ? " (it has no sub-types; give an index)" : " (known: " + known + ")"));
}

std::vector<std::filesystem::path> find_plugins(const std::filesystem::path& dir) {
    std::vector<std::filesystem::path> found;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec))
        if (entry.path().extension() == ".so" && entry.is_regular_file(ec)) found.push_back(entry.path());
    if (ec) throw LoadError("cannot list plug-ins in " + quoted(dir) + ": " + ec.message());
    std::sort(found.begin(), found.end());
    return found;
}

}  // namespace texhost
