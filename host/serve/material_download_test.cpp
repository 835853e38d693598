// GET /api/material: the query's material set as one zip, read back with libzip. Every file in it is, byte for
// byte, what the material writer makes of the same render; the server's checks on who asks and how large still
// hold.
#include <gtest/gtest.h>
#include <httplib.h>
#include <zip.h>

#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "host/look/presets.h"
#include "host/look/setting.h"
#include "host/material/material_writer.h"
#include "host/material/single_look.h"
#include "host/render/supersample.h"
#include "host/render/renderer.h"
#include "host/serve/server.h"
#include "host/serve/zip_archive.h"
#include "tests/support/plugin_test_support.h"

namespace {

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
    static void SetUpTestSuite() { server_ = new texhost::PreviewServer(test_options()); }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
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
    zip_t* archive = source ? zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error) : nullptr;
    if (!archive) {
        if (source) zip_source_free(source);
        zip_error_fini(&error);
        return entries;
    }
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
        zip_stat_t stat;
        zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &stat);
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

// The material writer's files for a preset rendered as the server renders it (default seed, height normals).
std::vector<texhost::MaterialFile> direct_material(const std::string& plugin, const std::string& preset, int size,
                                                   bool y_down) {
    texhost::Renderer renderer(testsupport::plugin_path(plugin));
    const texhost::ParamValues defaults = renderer.default_params();
    const std::vector<texhost::Look> looks = texhost::plugin_presets(renderer.path(), renderer.info(), defaults, {});
    const texhost::Look* look = texhost::find_look(looks, preset);
    EXPECT_NE(look, nullptr) << preset;
    texhost::RenderSetting setting;
    setting.params = defaults;
    texhost::apply_look(setting, *look, renderer.info());
    setting.width = setting.height = size;
    texhost::RenderRequest request = setting.request();
    request.threads = 1;
    // The page's render of a preset: its base layer, anti-aliased as the preset says.
    const texhost::RenderResult result = texhost::render_supersampled(renderer.engine(), request, setting.aa);
    texhost::MaterialOptions options;
    options.name = look->name;
    options.normal = y_down ? texhost::NormalConvention::DirectX : texhost::NormalConvention::OpenGl;
    return texhost::encode_material(
        texhost::single_look_material(result, setting.value, setting.normal_map.strength), options);
}

TEST_F(MaterialDownload, TheZipHoldsTheWritersFilesInAFolder) {
    struct Case {
        const char* plugin;
        const char* query_preset;  // as the query gives it
        const char* preset;        // the preset's own name
        const char* folder;
        bool y_down;
    };
    const Case cases[] = {
        {"masontex", "Red%20Brick", "red brick", "masontex-red_brick-40x40-material", false},
        {"graintex", "walnut", "walnut", "graintex-walnut-40x40-material", true},
    };
    for (const Case& c : cases) {
        const httplib::Result r = get(std::string("/api/material?plugin=") + c.plugin + "&preset=" + c.query_preset +
                                      "&size=40" + (c.y_down ? "&normal-y-down=1" : ""));
        ASSERT_TRUE(r) << c.plugin;
        ASSERT_EQ(r->status, 200) << r->body;
        EXPECT_EQ(r->get_header_value("Content-Type"), "application/zip");
        EXPECT_EQ(r->get_header_value("Cache-Control"), "no-store");
        EXPECT_EQ(r->get_header_value("Content-Disposition"),
                  std::string("attachment; filename=\"") + c.folder + ".zip\"");
        const std::map<std::string, std::string> entries = unzip(r->body);
        std::map<std::string, std::string> expected;
        for (const texhost::MaterialFile& f : direct_material(c.plugin, c.preset, 40, c.y_down))
            expected[std::string(c.folder) + "/" + f.name] = std::string(f.bytes.begin(), f.bytes.end());
        EXPECT_EQ(entries.size(), expected.size()) << c.plugin;
        for (const auto& [name, bytes] : expected) {
            ASSERT_TRUE(entries.count(name)) << name;
            EXPECT_TRUE(entries.at(name) == bytes) << name << " differs";
        }
    }
}

TEST_F(MaterialDownload, KeepsTheServersChecks) {
    struct Case {
        std::string path;
        httplib::Headers headers;
        int status;
        const char* message;
    };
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
        EXPECT_EQ(r->get_header_value("Content-Type"), "application/json") << c.path;
        const nlohmann::json j = nlohmann::json::parse(r->body, nullptr, false);
        ASSERT_TRUE(j.is_object() && j.contains("error")) << r->body;
        EXPECT_NE(j["error"].get<std::string>().find(c.message), std::string::npos) << j["error"];
    }
}

// The archive builder alone: names under the folder, contents kept, an empty set an empty archive.
TEST(ZipArchive, RoundTrip) {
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
    EXPECT_LT(zip.size(), 2000u) << "deflated";
    const texhost::Bytes flat = texhost::serve::zip_archive(files);
    EXPECT_EQ(unzip(std::string(flat.begin(), flat.end())).count("a.txt"), 1u);
    EXPECT_TRUE(unzip(std::string()).empty());
}

}  // namespace
