// GET /api/material: the query's material set as one zip, read back with libzip. Every file in it is, byte for
// byte, what `texhost render --material` writes of the same look (a layered look composed); the server's checks on
// who asks and how large still hold.
#include <gtest/gtest.h>
#include <httplib.h>
#include <zip.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/look/presets.h"
#include "host/look/setting.h"
#include "host/material/material_writer.h"
#include "host/material/single_look.h"
#include "host/render/supersample.h"
#include "host/render/renderer.h"
#include "host/serve/server.h"
#include "host/serve/zip_archive.h"
#include "tests/support/child_process.h"
#include "tests/support/plugin_test_support.h"

namespace {

namespace fs = std::filesystem;

// Port 0 lets the server pick a free port. max_size is 4096, so size=99999 in
// KeepsTheServersChecks is past it, while size=4096 passes it and meets the download's own pixel
// bound instead.
texhost::ServeOptions test_options() {
    texhost::ServeOptions o;
    o.plugin_dir = TEXTURE_PLUGIN_DIR;
    o.port = 0;
    o.max_size = 4096;
    o.default_size = 32;
    o.render_threads = 2;
    o.log = false;
    return o;
}

class MaterialDownload : public ::testing::Test {
  protected:
    // One server serves every test of the suite. It is created before the first test and deleted
    // after the last, so tests must not depend on its render cache being empty.
    static void SetUpTestSuite() { server_ = new texhost::PreviewServer(test_options()); }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    // A fresh client per request. It must connect within 5 seconds and allows 60 for the answer,
    // since a material render can take a while. The Result is empty when no answer came, which is
    // why callers ASSERT_TRUE it first.
    static httplib::Result get(const std::string& path, const httplib::Headers& headers = {}) {
        httplib::Client c("127.0.0.1", server_->port());
        c.set_connection_timeout(5);
        c.set_read_timeout(60);
        return c.Get(path.c_str(), headers);
    }
    static texhost::PreviewServer* server_;
};
texhost::PreviewServer* MaterialDownload::server_ = nullptr;

// Every entry of a zip archive in memory: name and contents. Empty when libzip cannot read it.
std::map<std::string, std::string> unzip(const std::string& body) {
    std::map<std::string, std::string> entries;
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(body.data(), body.size(), 0, &error);
    // On success the archive owns the source and zip_close frees it. Only when opening fails must
    // the source be freed here.
    zip_t* archive = source ? zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error) : nullptr;
    if (!archive) {
        if (source) zip_source_free(source);
        zip_error_fini(&error);
        return entries;
    }
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
        zip_stat_t stat;
        zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &stat);
        // An entry is kept only if the whole stated size was read. A truncated or unreadable entry
        // is therefore absent rather than short, and shows up as a missing name or a count
        // mismatch.
        std::string data(static_cast<std::size_t>(stat.size), '\0');
        zip_file_t* file = zip_fopen_index(archive, static_cast<zip_uint64_t>(i), 0);
        const zip_int64_t read = file ? zip_fread(file, data.data(), data.size()) : -1;
        if (file) zip_fclose(file);
        if (read == static_cast<zip_int64_t>(data.size())) entries[stat.name] = data;
    }
    zip_close(archive);
    zip_error_fini(&error);
    return entries;
}

// The files `texhost render PLUGIN ARGS... --material DIR` writes, by name: what the download must hold.
std::map<std::string, std::string> cli_material(const std::string& plugin, const std::vector<std::string>& args,
                                                const std::string& name) {
    // Each case gets its own folder, cleared first, so that files left by an earlier run are never
    // counted.
    const fs::path dir = fs::path(::testing::TempDir()) / ("texhost_material_download_" + name);
    fs::remove_all(dir);
    std::vector<std::string> argv{TEXHOST_BIN, "render", plugin};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.insert(argv.end(), {"--material", dir.string(), "-q"});
    // A failed child is recorded but not fatal here. The folder is still read, and an empty result
    // then fails the size check in the caller.
    const int status = testsupport::run_child(argv);
    EXPECT_EQ(status, 0) << name;
    std::map<std::string, std::string> files;
    std::error_code ec;
    // The error_code overload yields no entries instead of throwing when the command wrote no
    // folder.
    for (const fs::directory_entry& e : fs::directory_iterator(dir, ec)) {
        std::ifstream in(e.path(), std::ios::binary);
        files[e.path().filename().string()].assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    fs::remove_all(dir, ec);
    return files;
}

// The zip holds, file for file, the set `texhost render --material` writes of the same look: a layered preset's
// composed material (never its base layer's alone), and a look of one plug-in's own.
TEST_F(MaterialDownload, TheZipHoldsTheSetTexhostRenderWrites) {
    struct Case {
        const char* plugin;
        std::string query;              // after plugin=
        std::vector<std::string> args;  // the same look for texhost render
        const char* folder;
    };
    // Each case states one look twice: as a query and as CLI arguments. In the query, %20 is a
    // space and %23 is '#'. normal-y-down=1 pairs with --normal-convention directx. The first case
    // spells the preset in other case than the CLI, and the same folder name is expected from
    // both.
    const Case cases[] = {
        {"masontex", "&preset=Red%20Brick&size=40", {"--preset", "red brick", "--size", "40"},
         "masontex-red_brick-40x40-material"},
        {"graintex", "&preset=walnut&size=40&normal-y-down=1",
         {"--preset", "walnut", "--size", "40", "--normal-convention", "directx"}, "graintex-walnut-40x40-material"},
        {"veintex", "&size=40&ramp=0:%23102030,1:%23e0d0c0&normal-strength=2",
         {"--size", "40", "--ramp", "0:#102030,1:#e0d0c0", "--normal-strength", "2"},
         "veintex-VeinTex-40x40-material"},
    };
    for (const Case& c : cases) {
        const httplib::Result r = get(std::string("/api/material?plugin=") + c.plugin + c.query);
        ASSERT_TRUE(r) << c.plugin;
        ASSERT_EQ(r->status, 200) << r->body;
        EXPECT_EQ(r->get_header_value("Content-Type"), "application/zip");
        EXPECT_EQ(r->get_header_value("Cache-Control"), "no-store");
        EXPECT_EQ(r->get_header_value("Content-Disposition"),
                  std::string("attachment; filename=\"") + c.folder + ".zip\"");
        const std::map<std::string, std::string> entries = unzip(r->body);
        const std::map<std::string, std::string> expected = cli_material(c.plugin, c.args, c.folder);
        // At least 9 files, so that the comparison below cannot pass on an empty or near-empty
        // set.
        ASSERT_GE(expected.size(), 9u) << c.plugin;
        // Equal counts, plus every expected name found, mean the zip holds no extra entry.
        EXPECT_EQ(entries.size(), expected.size()) << c.plugin;
        for (const auto& [name, bytes] : expected) {
            const std::string entry = std::string(c.folder) + "/" + name;
            ASSERT_TRUE(entries.count(entry)) << entry;
            // EXPECT_TRUE on == rather than EXPECT_EQ, so that a failure names the entry instead
            // of printing binary bytes.
            EXPECT_TRUE(entries.at(entry) == bytes) << entry << " differs from texhost render --material's";
        }
    }
}

// A layered preset's set is not its base layer's: the base colour, height, roughness and normal map all change.
TEST_F(MaterialDownload, ALayeredPresetsSetIsNotItsBaseLayers) {
    // Builds by hand the material of the preset's base plug-in alone. The look is applied to the
    // base setting, but its layers are never composed.
    texhost::Renderer renderer(testsupport::plugin_path("masontex"));
    const texhost::ParamValues defaults = renderer.default_params();
    const std::vector<texhost::Look> looks = texhost::plugin_presets(renderer.path(), renderer.info(), defaults, {});
    const texhost::Look* look = texhost::find_look(looks, "red brick");
    ASSERT_NE(look, nullptr);
    ASSERT_FALSE(look->layers.empty());
    texhost::RenderSetting setting;
    setting.params = defaults;
    texhost::apply_look(setting, *look, renderer.info());
    setting.width = setting.height = 40;
    texhost::RenderRequest request = setting.request();
    request.threads = 1;
    // Rendered with the setting's own anti-aliasing at 40x40, the size the request below asks for,
    // so only the layering differs.
    const texhost::RenderResult base = texhost::render_supersampled(renderer.engine(), request, setting.aa);
    std::map<std::string, std::string> base_files;
    texhost::MaterialOptions options;
    options.name = look->name;
    for (const texhost::MaterialFile& f : texhost::encode_material(
             texhost::single_look_material(base, setting.value, setting.normal_map.strength), options))
        base_files[f.name] = std::string(f.bytes.begin(), f.bytes.end());

    const httplib::Result r = get("/api/material?plugin=masontex&preset=red%20brick&size=40");
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200) << r->body;
    const std::map<std::string, std::string> entries = unzip(r->body);
    // Four files are checked, and each must differ from the base-only render. Any one equal to it
    // means the layers were ignored for that map.
    for (const char* name : {"base_colour.png", "height.png", "roughness.png", "normal_opengl.png"}) {
        const std::string entry = std::string("masontex-red_brick-40x40-material/") + name;
        ASSERT_TRUE(entries.count(entry)) << entry;
        EXPECT_FALSE(entries.at(entry) == base_files.at(name)) << name << " is the base layer's alone";
    }
}

TEST_F(MaterialDownload, KeepsTheServersChecks) {
    struct Case {
        std::string path;
        httplib::Headers headers;
        int status;
        const char* message;
    };
    // Pixel bound of 4194304: 4096x4096 is 16,777,216 and 3000x2000 is 6,000,000, both over it.
    // 99999 is past max_size. A foreign Origin or Host gets 403. Its empty message matches any
    // error text, so only the JSON shape is checked.
    const Case cases[] = {
        {"/api/material?plugin=vaportex&size=4096", {}, 400, "a material download is at most 4194304 pixels"},
        {"/api/material?plugin=vaportex&size=3000x2000", {}, 400, "a material download is at most"},
        {"/api/material?plugin=nosuch", {}, 400, "unknown plug-in 'nosuch'"},
        {"/api/material?plugin=vaportex&size=99999", {}, 400, "bad size"},
        {"/api/material?plugin=vaportex", {{"Origin", "http://elsewhere.example"}}, 403, ""},
        {"/api/material?plugin=vaportex", {{"Host", "attacker.example"}}, 403, ""},
    };
    for (const Case& c : cases) {
        const httplib::Result r = get(c.path, c.headers);
        ASSERT_TRUE(r) << c.path;
        EXPECT_EQ(r->status, c.status) << c.path << ": " << r->body;
        // Every refusal, 400 or 403, is expected as JSON with an "error" string.
        EXPECT_EQ(r->get_header_value("Content-Type"), "application/json") << c.path;
        // Parsing without exceptions: a body that is not JSON gives a discarded value, which fails
        // the next assertion instead of aborting the test.
        const nlohmann::json j = nlohmann::json::parse(r->body, nullptr, false);
        ASSERT_TRUE(j.is_object() && j.contains("error")) << r->body;
        EXPECT_NE(j["error"].get<std::string>().find(c.message), std::string::npos) << j["error"];
    }
}

// The archive builder alone: names under the folder, contents kept, an empty set an empty archive.
TEST(ZipArchive, RoundTrip) {
    // A small file, a 100,000-byte run of one value and an empty file. The zip must keep all
    // three, the empty one included.
    const std::vector<texhost::MaterialFile> files = {
        {"a.txt", texhost::Bytes{'h', 'i'}},
        {"b.bin", texhost::Bytes(100000, 7)},
        {"empty", texhost::Bytes{}},
    };
    const texhost::Bytes zip = texhost::serve::zip_archive(files, "set");
    const auto entries = unzip(std::string(zip.begin(), zip.end()));
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries.at("set/a.txt"), "hi");
    EXPECT_EQ(entries.at("set/b.bin"), std::string(100000, 7));
    EXPECT_EQ(entries.at("set/empty"), "");
    // The 100,000 repeated bytes fit under 2000 bytes only if the entries are compressed, not
    // stored.
    EXPECT_LT(zip.size(), 2000u) << "deflated";
    // Without a folder argument, names sit at the archive's root.
    const texhost::Bytes flat = texhost::serve::zip_archive(files);
    EXPECT_EQ(unzip(std::string(flat.begin(), flat.end())).count("a.txt"), 1u);
    // An empty body is no archive, so unzip returns no entries rather than failing.
    EXPECT_TRUE(unzip(std::string()).empty());
}

}  // namespace
