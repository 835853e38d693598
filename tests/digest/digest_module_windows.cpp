// The loading part of texture_digest on Windows: LoadLibraryW and GetProcAddress, the descriptor read as the
// host's loader reads it (the same parameter kinds and default slots), and the modules' rand() bound to a copy of
// the glibc sequence.
//
// A DLL's calls to rand() go through its import table to the C library it was linked against (msvcrt.dll for
// mingw-w64), whose generator differs from glibc's: the same srand() seed gives other jitter, so an oversampled
// result on Windows is not the one on Linux (the plug-in contract leaves the sequence to the host's C library). To
// prove everything else about those calls, the digest writes the address of its own generator, glibc's TYPE_3
// sequence, into the import table slots of `rand` and `srand` of each module it opens; the digest lines are then
// comparable with the native ones line for line.
#include <windows.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

#include "tests/digest/digest_module.h"

namespace digest {

namespace {

// glibc's rand(): the additive feedback generator r[i] = r[i-3] + r[i-31] (mod 2^32), output r[i] >> 1, started by
// srand(s) from s, 16807 s, 16807^2 s, ... (mod 2^31 - 1, the first step in Schrage's form on the seed read as a
// signed word, 0 counting as 1) and with 310 outputs thrown away.
class GlibcRand {
  public:
    GlibcRand() { seed(1); }
    void seed(uint32_t s) {
        if (s == 0) s = 1;
        word_[0] = s;
        const int64_t signed_seed = static_cast<int32_t>(s);
        int64_t x = 16807 * (signed_seed % 127773) - 2836 * (signed_seed / 127773);
        if (x < 0) x += 2147483647;
        word_[1] = static_cast<uint32_t>(x);
        for (int i = 2; i < 31; ++i) {
            x = (16807 * x) % 2147483647;
            word_[i] = static_cast<uint32_t>(x);
        }
        front_ = 3;
        rear_ = 0;
        for (int i = 0; i < 310; ++i) next();
    }
    int next() {
        const uint32_t sum = word_[front_] += word_[rear_];
        front_ = front_ + 1 == 31 ? 0 : front_ + 1;
        rear_ = rear_ + 1 == 31 ? 0 : rear_ + 1;
        return static_cast<int>(sum >> 1);
    }

  private:
    uint32_t word_[31] = {};
    int front_ = 3;
    int rear_ = 0;
};

GlibcRand generator;

extern "C" int __cdecl digest_rand() { return generator.next(); }
extern "C" void __cdecl digest_srand(unsigned seed) { generator.seed(seed); }

// Writes `replacement` into every import table slot of `function` (imported by name from any DLL) of the loaded
// module at `base`; returns how many slots it wrote.
int replace_import(HMODULE module, const char* function, void* replacement) {
    auto* base = reinterpret_cast<unsigned char*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (imports.VirtualAddress == 0) return 0;
    int replaced = 0;
    for (auto* d = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress); d->Name; ++d) {
        const DWORD lookup = d->OriginalFirstThunk ? d->OriginalFirstThunk : d->FirstThunk;
        auto* names = reinterpret_cast<const IMAGE_THUNK_DATA*>(base + lookup);
        auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->FirstThunk);
        for (; names->u1.AddressOfData; ++names, ++slots) {
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
            const auto* by_name = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            if (std::strcmp(reinterpret_cast<const char*>(by_name->Name), function) != 0) continue;
            DWORD old_protection;
            if (!VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, PAGE_READWRITE, &old_protection))
                throw std::runtime_error(std::string("cannot write the import slot of ") + function);
            slots->u1.Function = reinterpret_cast<ULONG_PTR>(replacement);
            VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, old_protection, &old_protection);
            ++replaced;
        }
    }
    return replaced;
}

// The text of a zero-filled field, or an error when it has no terminator.
std::string field_text(const char* field, std::size_t size, const std::string& what) {
    const void* end = std::memchr(field, 0, size);
    if (!end) throw std::runtime_error(what + " is not terminated within its field");
    return std::string(field, static_cast<const char*>(end));
}

// The host's loader's reading of a type code (host/plugin/plugin_host.cpp): the four known codes, else the
// storage byte.
ParamKind kind_of(uint32_t type_code) {
    switch (type_code) {
        case PARAM_TYPE_INT: return ParamKind::Integer;
        case PARAM_TYPE_SWITCH: return ParamKind::Switch;
        case PARAM_TYPE_FLOAT: return ParamKind::Float;
        case PARAM_TYPE_BLANK: return ParamKind::Blank;
        default: break;
    }
    if (PARAM_STORAGE(type_code) == PARAM_STORAGE_INT) return ParamKind::Integer;
    if (PARAM_STORAGE(type_code) == PARAM_STORAGE_FLOAT) return ParamKind::Float;
    throw std::runtime_error("unknown parameter type code " + std::to_string(type_code));
}

template <class Fn>
Fn entry_point(HMODULE module, const char* name, const std::string& file) {
    FARPROC address = GetProcAddress(module, name);
    if (!address) throw std::runtime_error(file + " does not export " + name);
    Fn fn;
    static_assert(sizeof fn == sizeof address);
    std::memcpy(&fn, &address, sizeof fn);
    return fn;
}

}  // namespace

Module open_module(const std::filesystem::path& dir, const std::string& name) {
    const std::filesystem::path path = dir / (name + ".dll");
    const std::string file = path.string();
    HMODULE handle = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!handle) throw std::runtime_error("cannot load " + file + " (error " + std::to_string(GetLastError()) + ")");
    Module m;
    m.library = std::shared_ptr<void>(handle, [](void* h) { FreeLibrary(static_cast<HMODULE>(h)); });

    if (entry_point<PluginGetVersionFn>(handle, "plugin_tex_getversion", file)() != PLUGIN_API_VERSION)
        throw std::runtime_error(file + " has another interface version");
    PluginDescriptor d{};
    entry_point<PluginGetInfoFn>(handle, "plugin_getinfo", file)(&d);
    m.doit = entry_point<PluginDoitFn>(handle, "plugin_tex_doit", file);
    if (d.doit != m.doit) throw std::runtime_error(file + ": the descriptor's doit is not the exported one");
    if (!d.result_block) throw std::runtime_error(file + " has no result block");
    if (d.subtype_count < 0 || d.subtype_count > 16 || (d.subtype_count > 0 && !d.subtype_names))
        throw std::runtime_error(file + " has a bad sub-type list");
    if (d.param_count < 0 || d.param_count > 64 || (d.param_count > 0 && !d.param_table))
        throw std::runtime_error(file + " has a bad parameter table");
    m.result_block = d.result_block;
    m.subtype_count = d.subtype_count;

    for (int32_t i = 0; i < d.param_count; ++i) {
        const ParamSpec& spec = d.param_table[i];
        Param p{i, kind_of(spec.type_code), field_text(spec.param_name, PARAM_NAME_SIZE, "a parameter name"),
                spec.min_value, spec.max_value};
        ParamSlot slot{};
        if (p.kind == ParamKind::Float || p.kind == ParamKind::Blank) {
            slot.f = spec.default_value;
        } else {
            // As the host's loader: whole-number defaults inside the int range, anything else 0.
            const float v = spec.default_value;
            slot.i = (std::isfinite(v) && std::fabs(v) < 0x1p31f) ? static_cast<int32_t>(v) : 0;
        }
        m.params.push_back(std::move(p));
        m.defaults.push_back(slot);
    }

    replace_import(handle, "srand", reinterpret_cast<void*>(&digest_srand));
    const int rand_slots = replace_import(handle, "rand", reinterpret_cast<void*>(&digest_rand));
    // An oversampling module must draw through its import table, or its jitter would not be the digest's.
    for (const Param& p : m.params)
        if (p.name == "OSA" && rand_slots == 0)
            throw std::runtime_error(file + " has \"OSA\" but imports no rand() the digest can bind");
    return m;
}

void seed_module_rand(unsigned seed) { generator.seed(seed); }

}  // namespace digest
