// The plug-in loader: loading and checking plug-in files, private instances, and parameter parsing.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

#include "frame/common_params.h"
#include "host/plugin/elf_check.h"
#include "tests/support/plugin_test_support.h"
#include "textures/clouds/clouds.h"

namespace {

namespace fs = std::filesystem;

// Opens the plug-in only to see whether it loads. It returns the LoadError message, or an empty
// string when open succeeds, and the opened plug-in is discarded at once. Only LoadError is
// caught, so any other exception escapes and fails the calling test.
std::string load_error(const fs::path& path) {
    try {
        texhost::Plugin::open(path);
    } catch (const texhost::LoadError& e) {
        return e.what();
    }
    return "";
}

// Path of a deliberately malformed test module, e.g. bad("bad_version") gives
// BAD_PLUGIN_DIR/bad_version.so.
fs::path bad(const char* name) { return fs::path(BAD_PLUGIN_DIR) / (std::string(name) + ".so"); }

// Each case requires only that its reason appear somewhere in the message, so wording around it
// may change. Every message must also fit on one line.
TEST(PluginLoader, RejectsBadFilesWithAClearReason) {
    const fs::path dir = fs::path(::testing::TempDir()) / "texhost_host_test";
    fs::create_directories(dir);
    const fs::path text = dir / "notes.so";
    // A text file with a .so name, so that the extension alone cannot pass the checks.
    std::ofstream(text) << "not a library\n";

    struct Case {
        fs::path path;
        const char* reason;
    };
    const Case cases[] = {
        {dir / "missing.so", "no such file"},
        {dir, "not a regular file"},
        {text, "is not a loadable plug-in"},
        {"/lib/x86_64-linux-gnu/libm.so.6", "does not export plugin_tex_getversion"},
        {bad("bad_version"), "interface version 2"},
        {bad("bad_name_unterminated"), "display name is not terminated"},
        {bad("bad_param_name"), "parameter 1 has an unterminated name"},
        {bad("bad_param_count"), "parameter count 1073741824 is out of range"},
        {bad("bad_subtype_count"), "sub-type count -2 is out of range"},
        {bad("bad_subtypes_beyond_names"), "claims 3 sub-types but names only 2"},
        {bad("bad_name_address"), "display name is not in the library's storage"},
        {bad("bad_table_address"), "table of 2 parameters is not in the library's storage"},
        {bad("bad_result_read_only"), "result block is not in the library's writable storage"},
    };
    for (const Case& c : cases) {
        // The libm case depends on the machine's library layout. When that system path is absent
        // it is skipped rather than failed; no other case is ever skipped.
        if (c.path.string().starts_with("/lib/") && !fs::exists(c.path)) continue;
        const std::string error = load_error(c.path);
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.path << ": " << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << "one line";
    }
    // The control module carries none of the defects. If it failed to load, the refusals above
    // would not show that each defect alone is detected.
    EXPECT_EQ(load_error(bad("bad_none")), "") << "the well-formed control module loads";
}

// A copy of a built plug-in with some bytes changed or cut off: the damaged and foreign files users run into.
struct Damage {
    const char* name;
    std::size_t keep;  // bytes kept from the start (0: all)
    std::size_t at;    // offset of the patch
    // Bytes written over the copy starting at `at`. An empty patch leaves the bytes as they are,
    // which is how the truncation-only cases are written.
    std::string patch;
    // Substring the load error must contain.
    const char* reason;
};

// Reads the whole masontex build, cuts it to `keep` bytes when keep is nonzero, then overwrites
// patch.size() bytes at `at`. Example: {"aarch64", 0, 18, two bytes} keeps the whole file and
// replaces bytes 18 and 19. The "empty" case keeps 1 byte because 0 means keep everything.
fs::path damaged_copy(const fs::path& dir, const Damage& d) {
    std::ifstream in(testsupport::plugin_path("masontex"), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (d.keep) bytes.resize(d.keep);
    // With an empty patch at offset 0 this replaces nothing. A nonzero `at` must not exceed the
    // kept size, or std::string::replace throws std::out_of_range.
    bytes.replace(d.at, d.patch.size(), d.patch);
    const fs::path file = dir / (std::string(d.name) + ".so");
    std::ofstream(file, std::ios::binary) << bytes;
    return file;
}

TEST(PluginLoader, RefusesDamagedAndForeignFilesBeforeLoadingThem) {
    // The process id in the folder name keeps concurrent test runs from sharing files. The folder
    // is removed at the end.
    const fs::path dir = fs::path(::testing::TempDir()) / ("texhost_damaged_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    using namespace std::string_literals;
    const Damage cases[] = {
        // Truncated downloads: the dynamic loader maps segments past the end of the file and dies of SIGBUS.
        {"cut1000", 1000, 0, "", "cut short: a loadable segment ends at byte"},
        {"cut5000", 5000, 0, "", "cut short: a loadable segment ends at byte"},
        {"cut20000", 20000, 0, "", "cut short"},
        {"cut100000", 100000, 0, "", "cut short"},
        {"cut10", 10, 0, "", "cut short inside its ELF header"},
        {"empty", 1, 0, "", "not a shared library (no ELF header)"},
        // Built for another machine, class or byte order, or not a shared library at all.
        {"aarch64", 0, 18, "\xb7\x00"s, "built for AArch64; this texhost runs on x86-64"},
        {"class32", 0, 4, "\x01"s, "a 32-bit library; texhost is a 64-bit program"},
        {"bigendian", 0, 5, "\x02"s, "a big-endian library; this machine is little-endian"},
        {"object", 0, 16, "\x01\x00"s, "an object file (.o), not a shared library"},
        {"phentsize", 0, 54, "\x10\x00"s, "program headers are 16 bytes each"},
    };
    for (const Damage& d : cases) {
        const fs::path file = damaged_copy(dir, d);
        // Each damaged file is tried in both isolation modes, and each must give the same kind of
        // message. The message starts with the user's quoted path, contains the reason, and shows
        // no /proc/self/fd path.
        for (auto isolation : {texhost::Isolation::Shared, texhost::Isolation::Private}) {
            std::string error;
            try {
                texhost::Plugin::open(file, isolation);
            } catch (const texhost::LoadError& e) {
                error = e.what();
            }
            // rfind with position 0 searches only at the start, so a result of 0 means the message
            // begins with this prefix.
            EXPECT_EQ(error.rfind("'" + file.string() + "' is not a loadable plug-in: ", 0), 0u) << d.name << ": " << error;
            EXPECT_NE(error.find(d.reason), std::string::npos) << d.name << ": " << error;
            EXPECT_EQ(error.find("/proc/self/fd"), std::string::npos) << error;
        }
    }

    // A huge (sparse) file is refused from its size, unread.
    const fs::path huge = dir / "huge.so";
    std::ofstream(huge).close();
    // Extends the empty file to 2^30 bytes without writing any data. The refusal must come from
    // the size alone.
    fs::resize_file(huge, std::uintmax_t{1} << 30);
    // The second load_error call only supplies the message printed on failure.
    EXPECT_NE(load_error(huge).find("more than any plug-in"), std::string::npos) << load_error(huge);
    fs::remove_all(dir);
}

TEST(PluginLoader, PrivateCopiesFindTheirHelperLibrariesBesideTheOriginal) {
    // The plug-in and its helper copied to a fresh folder: only $ORIGIN can lead the loader there.
    const fs::path dir = fs::path(::testing::TempDir()) / ("texhost_origin_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    for (const fs::path& f : fs::directory_iterator(fs::path(ORIGIN_PLUGIN).parent_path()))
        fs::copy_file(f, dir / f.filename(), fs::copy_options::overwrite_existing);
    const fs::path plugin = dir / fs::path(ORIGIN_PLUGIN).filename();
    // Private is tried both before and after Shared. So a private instance must find its helper
    // whether or not the same library is already loaded shared.
    for (auto isolation : {texhost::Isolation::Private, texhost::Isolation::Shared, texhost::Isolation::Private}) {
        const texhost::Plugin p = texhost::Plugin::open(plugin, isolation);
        // Exact equality: every instance, in either mode, must compute the same value at (0.5, 0,
        // 0).
        EXPECT_EQ(p.evaluate(0, p.default_params(), {0.5f, 0.0f, 0.0f}).value, 0.25f);
    }
    // Without the helper the message names the user's file and the missing library.
    fs::remove(dir / "libtexhost_origin_helper.so");
    const std::string error = load_error(plugin);
    EXPECT_NE(error.find("libtexhost_origin_helper.so"), std::string::npos) << error;
    EXPECT_EQ(error.find("/proc/self/fd"), std::string::npos) << error;
    fs::remove_all(dir);
}

TEST(PluginLoader, TheLoadedBytesAreAllTheLoaderNeeds) {
    // Private instances copy only the start of the file that elf_problem reports as loaded: that start alone,
    // written to a file of its own, must load and give the same results.
    const fs::path original = testsupport::plugin_path("vaportex");
    std::ifstream in(original, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Serves reads from the in-memory copy. It returns the number of bytes copied, 0 at or past
    // the end, and a short count near the end. Example: for a 100-byte file, offset 90 and size 16
    // copy 10 bytes.
    const texhost::ReadAt read = [&bytes](std::uint64_t offset, void* buffer, std::size_t size) {
        if (offset >= bytes.size()) return std::size_t{0};
        const std::size_t n = std::min<std::size_t>(size, bytes.size() - offset);
        std::memcpy(buffer, bytes.data() + offset, n);
        return n;
    };
    std::uint64_t loaded = 0;
    // No problem may be reported for the intact file. `loaded` receives how many leading bytes the
    // loader maps, which must be nonzero and within the file.
    ASSERT_FALSE(texhost::elf_problem(read, bytes.size(), &loaded));
    ASSERT_GT(loaded, 0u);
    ASSERT_LE(loaded, bytes.size());

    const fs::path dir = fs::path(::testing::TempDir()) / ("texhost_loaded_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path cut = dir / "vaportex_loaded.so";
    // Writes only the first `loaded` bytes; the rest of the file is dropped.
    std::ofstream(cut, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(loaded));
    {
        const texhost::Plugin whole = texhost::Plugin::open(original, texhost::Isolation::Private);
        // The whole file as a private instance and the cut file loaded shared must agree exactly.
        // This holds at an ordinary point and at a far one.
        const texhost::Plugin part = texhost::Plugin::open(cut, texhost::Isolation::Shared);
        const texhost::ParamValues params = whole.default_params();
        for (const Float3 p : {Float3{0.1f, 0.2f, 0.3f}, Float3{-7.5f, 1e4f, 0.0f}})
            EXPECT_EQ(whole.evaluate(0, params, p).value, part.evaluate(0, params, p).value);
    }
    // One byte fewer cuts into what the loader maps: refused, never mapped.
    if (loaded == bytes.size()) GTEST_SKIP() << "the plug-in has nothing beyond its loaded bytes";
    // Removing the last loaded byte makes a loaded segment end past the file, which must be
    // reported as cut short.
    fs::resize_file(cut, loaded - 1);
    EXPECT_NE(load_error(cut).find("cut short"), std::string::npos) << load_error(cut);
    fs::remove_all(dir);
}

TEST(PluginLoader, PrivateInstancesHaveTheirOwnResultBlock) {
    const texhost::Plugin shared_a = testsupport::open_plugin("vaportex");
    const texhost::Plugin shared_b = testsupport::open_plugin("vaportex");
    // Two shared opens of one path return the same result-block address. Private opens each get
    // their own address, different from the shared one too.
    EXPECT_EQ(shared_a.result_block(), shared_b.result_block());

    const texhost::Plugin private_a = texhost::Plugin::open(testsupport::plugin_path("vaportex"), texhost::Isolation::Private);
    const texhost::Plugin private_b = texhost::Plugin::open(testsupport::plugin_path("vaportex"), texhost::Isolation::Private);
    EXPECT_NE(private_a.result_block(), private_b.result_block());
    EXPECT_NE(private_a.result_block(), shared_a.result_block());

    const texhost::ParamValues params = private_a.default_params();
    const texhost::Sample a = private_a.evaluate(0, params, {0.1f, 0.2f, 0.3f});
    const texhost::Sample b = private_b.evaluate(0, params, {-0.7f, 0.4f, 0.0f});
    // private_b's call at another point did not overwrite private_a's block: slot 0 still holds
    // a's value.
    EXPECT_EQ(private_a.result_block()[0], a.value) << "the other instance's call left this one alone";
    // A private instance computes what the shared one does.
    EXPECT_EQ(a.value, shared_a.evaluate(0, params, {0.1f, 0.2f, 0.3f}).value);
    // The two points must give different values; otherwise the check at 194 could not tell the
    // blocks apart.
    EXPECT_NE(a.value, b.value);
}

TEST(PluginLoader, ReadsTheDescriptorIntoPlainValues) {
    const texhost::Plugin plugin = testsupport::open_plugin("vaportex");
    const texhost::PluginInfo& info = plugin.info();
    EXPECT_EQ(info.display_name, "VaporTex");
    EXPECT_TRUE(info.subtypes.empty());
    ASSERT_EQ(info.params.size(), 7u);
    EXPECT_EQ(info.params[frame::kSlotAnalyticBump].name, "Analytic BumpMp");
    EXPECT_EQ(info.params[frame::kSlotAnalyticBump].kind, texhost::ParamKind::Switch);
    EXPECT_EQ(info.params[frame::kSlotAnalyticBump].tip, "Generate Analytic Bump Map");
    EXPECT_EQ(info.params[frame::kSlotNoiseSize].kind, texhost::ParamKind::Float);
    EXPECT_EQ(info.find_param("Seed"), &info.params[kSlotSeed]);
    // find_param matches names case-sensitively, so "seed" finds nothing.
    EXPECT_EQ(info.find_param("seed"), nullptr);

    const texhost::ParamValues d = plugin.default_params();
    EXPECT_EQ(d[frame::kSlotNoiseDepth].i, 2);
    EXPECT_EQ(d[frame::kSlotNoiseSize].f, 1.0f);
    EXPECT_EQ(d[frame::kSlotAnalyticBump].i, 1);
    // A value block whose size differs from the parameter count, 3 slots against 7 parameters
    // here, is refused with ParamError.
    EXPECT_THROW(plugin.evaluate(0, texhost::ParamValues(3), {0, 0, 0}), texhost::ParamError);
}

TEST(ParamParsing, ByTypeCode) {
    const texhost::ParamInfo integer{0, PARAM_TYPE_INT, texhost::ParamKind::Integer, "Noise Depth", 2, 0, 6, ""};
    const texhost::ParamInfo real{1, PARAM_TYPE_FLOAT, texhost::ParamKind::Float, "Noise Size", 1, 0, 5, ""};
    const texhost::ParamInfo sw{2, PARAM_TYPE_SWITCH, texhost::ParamKind::Switch, "Hard Noise", 0, 0, 1, ""};
    const texhost::ParamInfo blank{9, PARAM_TYPE_BLANK, texhost::ParamKind::Blank, " ", 0, 0, 0, ""};

    struct Good {
        const texhost::ParamInfo* param;
        const char* text;
        int32_t as_int;
        float as_float;
        bool out_of_range;
    };
    // Out-of-range values still parse, keep their value and only set the flag. " -3 " is trimmed
    // to -3 and flagged below the minimum. "2147483647" becomes INT32_MAX and is flagged above it.
    // A leading '+' is accepted.
    const Good good[] = {
        {&integer, "4", 4, 0, false},          {&integer, " -3 ", -3, 0, true},   {&integer, "+6", 6, 0, false},
        {&integer, "2147483647", INT32_MAX, 0, true},
        {&real, "2.5", 0, 2.5f, false},        {&real, "-1e3", 0, -1000.0f, true}, {&real, "5", 0, 5.0f, false},
        {&sw, "on", 1, 0, false},              {&sw, "OFF", 0, 0, false},          {&sw, "1", 1, 0, false},
        {&sw, "0", 0, 0, false},               {&sw, "true", 1, 0, false},
    };
    for (const Good& g : good) {
        // `out` starts as the opposite of the expected flag, so the check at 244 proves that
        // parse_param_value wrote it.
        bool out = !g.out_of_range;
        const ParamSlot slot = texhost::parse_param_value(*g.param, g.text, &out);
        if (g.param->kind == texhost::ParamKind::Float) EXPECT_EQ(slot.f, g.as_float) << g.text;
        else EXPECT_EQ(slot.i, g.as_int) << g.text;
        EXPECT_EQ(out, g.out_of_range) << g.text;
    }

    struct Bad {
        const texhost::ParamInfo* param;
        const char* text;
    };
    // Unlike the range flag, these are hard errors. "4294967296" does not fit 32 bits and "1e99"
    // overflows float. Blank parameters take no value at all, not even "". Doubled signs are
    // refused, as are trailing junk and fractions for integers.
    const Bad bad_values[] = {{&integer, "2.5"}, {&integer, "two"}, {&integer, ""}, {&integer, "4294967296"},
                              {&real, "abc"},    {&real, "1.5x"},   {&real, "1e99"}, {&sw, "2"},
                              {&sw, "maybe"},    {&blank, "0"},     {&blank, ""},     {&integer, "+-1"},
                              {&integer, "++1"}, {&real, "+-1.5"}};
    // The two-argument form, with no out-of-range flag requested.
    for (const Bad& b : bad_values) EXPECT_THROW(texhost::parse_param_value(*b.param, b.text), texhost::ParamError) << b.text;

    // Formatting reads back to the same slot.
    for (const char* text : {"0.1", "-3.75", "1e-07"}) {
        const ParamSlot slot = texhost::parse_param_value(real, text);
        // Formatting and parsing back must give the identical float, including the small value
        // 1e-07.
        EXPECT_EQ(texhost::parse_param_value(real, texhost::format_param_value(real, slot)).f, slot.f);
    }
}

TEST(ParamParsing, SubtypesByNameOrIndex) {
    texhost::PluginInfo info;
    info.display_name = "MasonTex";
    info.subtypes = {"Shift", "Tile"};
    // Names match case-insensitively ("shift" gives 0). Numbers pass through unchecked, even 3
    // beyond the two names and -1.
    EXPECT_EQ(texhost::parse_subtype(info, "Tile"), 1);
    EXPECT_EQ(texhost::parse_subtype(info, "shift"), 0);
    EXPECT_EQ(texhost::parse_subtype(info, "3"), 3) << "indices outside the names are the plug-in's to handle";
    EXPECT_EQ(texhost::parse_subtype(info, "-1"), -1);
    try {
        texhost::parse_subtype(info, "Herringbone");
        // Reached only when parse_subtype fails to throw for an unknown name; its error must list
        // the known names.
        FAIL();
    } catch (const texhost::ParamError& e) {
        EXPECT_NE(std::string(e.what()).find("known: Shift, Tile"), std::string::npos);
    }
}

}  // namespace
