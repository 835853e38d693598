// Helpers for tests that load the built plug-in modules or check their description data byte for byte.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "frame/plugin_api.h"
#include "host/plugin/plugin_host.h"

namespace testsupport {

// The built module <name>.so (e.g. "vaportex"; test-only modules are named test_*).
std::filesystem::path plugin_path(std::string_view name);

// Loads a built module through the host library.
texhost::Plugin open_plugin(std::string_view name);

// The built module, loaded on first use and kept for the whole test program (one shared instance per name).
const texhost::Plugin& module(std::string_view name);

// The names of the functions and objects a module exports (its defined dynamic symbols), sorted.
std::vector<std::string> exported_symbols(const std::filesystem::path& module);

inline ParamSlot int_slot(int32_t v) {
    ParamSlot s;
    s.i = v;
    return s;
}
inline ParamSlot float_slot(float v) {
    ParamSlot s;
    s.f = v;
    return s;
}

// One expected ParamSpec entry.
struct SpecRow {
    uint32_t type_code;
    const char* name;
    float default_value, min_value, max_value;
    const char* tip;
};

// Checks every byte of a ParamSpec table against the rows (names and tips zero-filled to their fields).
void expect_param_table(const ParamSpec* table, int32_t count, const std::vector<SpecRow>& rows);

// Checks a fixed-size, zero-filled character field holding `text`.
void expect_fixed_field(const char* field, std::size_t size, std::string_view text);

// Checks a descriptor's sub-type fields: `names` back to back in 16-byte zero-filled fields (null when empty).
void expect_subtypes(const PluginDescriptor& d, const std::vector<std::string_view>& names);

// The five entry points every module exports, and nothing else.
const std::vector<std::string>& expected_exports();

// The six entries every texture's ParamSpec table starts with.
const std::vector<SpecRow>& common_rows();

// The binary interface of a built module, byte for byte: exactly the five exports; plugin_tex_getversion 3;
// plugin_getinfo filling two records alike; the display name and sub-type fields; every byte of the ParamSpec
// table (the common rows, then `own_rows`); the aux cell (zero, and left alone by the hooks); init_hook and changed_hook
// both the one function exported as plugin_init and plugin_but_changed; doit the exported plugin_tex_doit.
void expect_module_interface(std::string_view name, std::string_view display_name,
                             const std::vector<std::string_view>& subtypes, const std::vector<SpecRow>& own_rows);

}  // namespace testsupport
