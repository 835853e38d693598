/*
 * Locates built plug-in modules, loads them through the host library and checks their binary
 * interface with gtest assertions. expect_module_interface drives the rest. It compares
 * exported_symbols (read with nm) against expected_exports, then opens the module directly with
 * dlopen to call plugin_getinfo. It checks the filled descriptor field by field through
 * expect_fixed_field, expect_subtypes and expect_param_table, whose expected rows are common_rows
 * followed by the module's own. module() keeps one loaded Plugin per name in a static map for the
 * life of the test program.
 */
#include "tests/support/plugin_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <dlfcn.h>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <sstream>

namespace testsupport {

std::filesystem::path plugin_path(std::string_view name) {
    // Only the name prefix picks the folder: "test_brick" resolves under TEXTURE_TEST_PLUGIN_DIR
    // and "vaportex" under TEXTURE_PLUGIN_DIR, each with ".so" appended.
    const char* dir = name.starts_with("test_") ? TEXTURE_TEST_PLUGIN_DIR : TEXTURE_PLUGIN_DIR;
    return std::filesystem::path(dir) / (std::string(name) + ".so");
}

texhost::Plugin open_plugin(std::string_view name) { return texhost::Plugin::open(plugin_path(name)); }

const texhost::Plugin& module(std::string_view name) {
    // std::less<> lets find() take the string_view without building a string. Map nodes never
    // move, so returned references stay valid as more modules are added.
    static std::map<std::string, texhost::Plugin, std::less<>> loaded;
    auto it = loaded.find(name);
    if (it == loaded.end()) it = loaded.emplace(std::string(name), open_plugin(name)).first;
    return it->second;
}

std::vector<std::string> exported_symbols(const std::filesystem::path& module) {
    // nm (binutils, present wherever the project builds) lists the dynamic symbol table.
    const std::string command = "nm -D --defined-only '" + module.string() + "'";
    // If the command cannot be started, the list comes back empty, and the comparison with
    // expected_exports then fails.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::vector<std::string> names;
    if (!pipe) return names;
    std::array<char, 512> line{};
    while (std::fgets(line.data(), static_cast<int>(line.size()), pipe.get())) {
        std::istringstream in(line.data());
        std::string address, type, name;
        if (!(in >> address >> type >> name)) continue;
        // Functions and data (T, D, B, R, W, V, i); skip the absolute version-node symbols.
        if (type == "A") continue;
        // Drops a version suffix, so "plugin_init@@VER" is listed as "plugin_init".
        names.push_back(name.substr(0, name.find('@')));
    }
    // Sorted so that it compares equal to expected_exports, which is already in sorted order;
    // duplicates are kept.
    std::sort(names.begin(), names.end());
    return names;
}

void expect_fixed_field(const char* field, std::size_t size, std::string_view text) {
    ASSERT_NE(field, nullptr);
    // Allows a text that fills the whole field with no terminator, since the fields are
    // fixed-size.
    ASSERT_LT(text.size(), size + 1);
    std::vector<char> expected(size, '\0');
    std::copy(text.begin(), text.end(), expected.begin());
    EXPECT_EQ(0, std::memcmp(field, expected.data(), size)) << "field holding \"" << text << "\"";
}

void expect_param_table(const ParamSpec* table, int32_t count, const std::vector<SpecRow>& rows) {
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(count, static_cast<int32_t>(rows.size()));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        ParamSpec expected;
        // Zeroing the whole struct, padding included, makes the byte compare below also require
        // zero padding and zero tails in the name and tip fields.
        std::memset(&expected, 0, sizeof expected);
        expected.type_code = rows[i].type_code;
        std::memcpy(expected.param_name, rows[i].name, std::min(std::strlen(rows[i].name), sizeof expected.param_name));
        expected.default_value = rows[i].default_value;
        expected.min_value = rows[i].min_value;
        expected.max_value = rows[i].max_value;
        std::memcpy(expected.tip, rows[i].tip, std::strlen(rows[i].tip));
        // This is a byte compare, so the floats must match bit for bit: 0.0f and -0.0f differ
        // here.
        EXPECT_EQ(0, std::memcmp(&table[i], &expected, sizeof expected)) << "ParamSpec entry " << i << " \""
                                                                           << rows[i].name << "\"";
    }
}

void expect_subtypes(const PluginDescriptor& d, const std::vector<std::string_view>& names) {
    ASSERT_EQ(d.subtype_count, static_cast<int32_t>(names.size()));
    if (names.empty()) {
        EXPECT_EQ(d.subtype_names, nullptr);
        return;
    }
    for (std::size_t i = 0; i < names.size(); ++i)
        expect_fixed_field(d.subtype_names + i * SUBTYPE_NAME_SIZE, SUBTYPE_NAME_SIZE, names[i]);
}

const std::vector<std::string>& expected_exports() {
    static const std::vector<std::string> names = {"plugin_but_changed", "plugin_getinfo", "plugin_init",
                                                   "plugin_tex_doit", "plugin_tex_getversion"};
    return names;
}

const std::vector<SpecRow>& common_rows() {
    static const std::vector<SpecRow> rows = {
        {PARAM_TYPE_INT, "Noise Depth", 2, 0, 6, ""},
        {PARAM_TYPE_FLOAT, "Noise Size", 1, 0, 5, ""},
        {PARAM_TYPE_SWITCH, "Hard Noise", 0, 0, 1, ""},
        {PARAM_TYPE_SWITCH, "Analytic BumpMp", 1, 0, 1, "Generate Analytic Bump Map"},
        {PARAM_TYPE_SWITCH, "Wrap X", 0, 0, 1, "Wrap Horizontally"},
        {PARAM_TYPE_SWITCH, "Wrap Y", 0, 0, 1, "Wrap Vertically"},
    };
    return rows;
}

void expect_module_interface(std::string_view name, std::string_view display_name,
                             const std::vector<std::string_view>& subtypes, const std::vector<SpecRow>& own_rows) {
    const std::filesystem::path path = plugin_path(name);
    EXPECT_EQ(exported_symbols(path), expected_exports());

    std::unique_ptr<void, int (*)(void*)> handle(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL), dlclose);
    ASSERT_NE(handle, nullptr) << dlerror();
    auto symbol = [&](const char* s) { return dlsym(handle.get(), s); };
    const auto version = reinterpret_cast<PluginGetVersionFn>(symbol("plugin_tex_getversion"));
    const auto getinfo = reinterpret_cast<PluginGetInfoFn>(symbol("plugin_getinfo"));
    ASSERT_NE(version, nullptr);
    ASSERT_NE(getinfo, nullptr);
    EXPECT_EQ(version(), 3);

    PluginDescriptor d, again;
    // The two records get different fill bytes, so any byte getinfo leaves unwritten, padding
    // included, makes them differ.
    std::memset(&d, 0xAB, sizeof d);
    std::memset(&again, 0xCD, sizeof again);
    getinfo(&d);
    getinfo(&again);
    EXPECT_EQ(0, std::memcmp(&d, &again, sizeof d)) << "two calls fill identical records";

    expect_fixed_field(d.display_name, PLUGIN_NAME_SIZE, display_name);
    expect_subtypes(d, subtypes);
    std::vector<SpecRow> rows = common_rows();
    rows.insert(rows.end(), own_rows.begin(), own_rows.end());
    expect_param_table(d.param_table, d.param_count, rows);

    // ASSERT rather than EXPECT, because the hook checks below dereference both pointers.
    ASSERT_NE(d.result_block, nullptr);
    ASSERT_NE(d.aux_cell, nullptr);
    EXPECT_EQ(*d.aux_cell, 0);
    void* const hook = symbol("plugin_init");
    EXPECT_EQ(reinterpret_cast<void*>(d.init_hook), hook);
    EXPECT_EQ(reinterpret_cast<void*>(d.changed_hook), hook);
    EXPECT_EQ(symbol("plugin_but_changed"), hook) << "one function under two names";
    EXPECT_EQ(reinterpret_cast<void*>(d.doit), symbol("plugin_tex_doit"));

    // The hooks change nothing: neither the result block nor the aux cell.
    float before[RESULT_BLOCK_SLOTS];
    // The snapshot of every result slot is taken before the hooks run, so any write by them shows
    // in the compare.
    std::memcpy(before, d.result_block, sizeof before);
    d.init_hook();
    d.changed_hook();
    EXPECT_EQ(0, std::memcmp(before, d.result_block, sizeof before));
    EXPECT_EQ(*d.aux_cell, 0);
}

}  // namespace testsupport
