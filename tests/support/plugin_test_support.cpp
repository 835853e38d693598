#include "tests/support/plugin_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sstream>

namespace testsupport {

std::filesystem::path plugin_path(std::string_view name) {
    const char* dir = name.starts_with("test_") ? TEXTURE_TEST_PLUGIN_DIR : TEXTURE_PLUGIN_DIR;
    return std::filesystem::path(dir) / (std::string(name) + ".so");
}

texhost::Plugin open_plugin(std::string_view name) { return texhost::Plugin::open(plugin_path(name)); }

std::vector<std::string> exported_symbols(const std::filesystem::path& module) {
    // nm (binutils, present wherever the project builds) lists the dynamic symbol table.
    const std::string command = "nm -D --defined-only '" + module.string() + "'";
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
        names.push_back(name.substr(0, name.find('@')));
    }
    std::sort(names.begin(), names.end());
    return names;
}

void expect_fixed_field(const char* field, std::size_t size, std::string_view text) {
    ASSERT_NE(field, nullptr);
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
        std::memset(&expected, 0, sizeof expected);
        expected.type_code = rows[i].type_code;
        std::memcpy(expected.param_name, rows[i].name, std::min(std::strlen(rows[i].name), sizeof expected.param_name));
        expected.default_value = rows[i].default_value;
        expected.min_value = rows[i].min_value;
        expected.max_value = rows[i].max_value;
        std::memcpy(expected.tip, rows[i].tip, std::strlen(rows[i].tip));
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

}  // namespace testsupport
