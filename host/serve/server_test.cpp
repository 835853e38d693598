// The live preview server, in-process on an ephemeral port of 127.0.0.1: request validation, the images it
// serves (byte for byte those of the renderer and encoders), the page's files, and its start-up checks.
#include <gtest/gtest.h>
#include <httplib.h>

#include <nlohmann/json.hpp>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "host/image/image_io.h"
#include "host/image/ramp.h"
#include "host/material/compose.h"
#include "host/material/material_writer.h"
#include "host/material/single_look.h"
#include "host/look/presets.h"
#include "host/look/setting.h"
#include "host/render/renderer.h"
#include "host/render/supersample.h"
#include "host/serve/server.h"
#include "host/serve/value_stats.h"
#include "tests/support/image_files.h"
#include "tests/support/plugin_test_support.h"

namespace {

namespace fs = std::filesystem;

texhost::ServeOptions test_options() {
    texhost::ServeOptions o;
    o.plugin_dir = TEXTURE_PLUGIN_DIR;
    o.port = 0;
    o.max_size = 128;
    o.max_osa = 4;
    o.default_size = 32;
    o.render_threads = 2;
    o.max_connections = 16;
    o.log = false;
    return o;
}

// One server for the whole suite: starting it loads every plug-in.
class ServeTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { server_ = new texhost::PreviewServer(test_options()); }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }

    static httplib::Client client() {
        httplib::Client c("127.0.0.1", server_->port());
        c.set_connection_timeout(5);
        c.set_read_timeout(60);
        return c;
    }

    static httplib::Result get(const std::string& path) { return client().Get(path.c_str()); }

    static texhost::PreviewServer* server_;
};

texhost::PreviewServer* ServeTest::server_ = nullptr;

std::string bytes_of(const texhost::Bytes& b) { return std::string(b.begin(), b.end()); }

// The "error" of a JSON error answer ("" when the body is not one).
std::string error_of(const std::string& body) {
    const nlohmann::json j = nlohmann::json::parse(body, nullptr, false);
    return j.is_object() && j.size() == 1 && j.contains("error") && j["error"].is_string() ? j["error"].get<std::string>()
                                                                                          : std::string();
}

// What the server must answer for a request: the renderer's image, encoded by the same encoders.
texhost::RenderResult direct_render(const std::string& plugin, int size, int subtype,
                                    const std::vector<std::pair<int, ParamSlot>>& changes,
                                    const texhost::ParamValues& start = {}, int aa = 1) {
    texhost::Renderer renderer(testsupport::plugin_path(plugin));
    texhost::RenderRequest request;
    request.width = request.height = size;
    request.subtype = subtype;
    request.normal_from = texhost::NormalSource::Height;  // the server's default
    request.params = start.empty() ? renderer.default_params() : start;
    for (const auto& [slot, value] : changes) request.params[static_cast<std::size_t>(slot)] = value;
    request.threads = 1;  // any thread count gives the same image; the server renders with the default seed
    return texhost::render_supersampled(renderer.engine(), request, aa);
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Every refusal of the query reader (query_test.cpp) reaches the page as status 400 and a JSON error, after the
// URL's decoding; so does a normal map the render did not return.
TEST_F(ServeTest, RefusesBadRequestsWithAClearJsonError) {
    struct Case {
        std::string query;  // after /api/render?
        const char* message;
    };
    const Case cases[] = {
        {"", "no plug-in given"},
        {"plugin=..%2Fplugins%2Fvaportex", "unknown plug-in '../plugins/vaportex'"},
        {"plugin=vaportex&plugin=veintex", "'plugin' is given more than once"},
        {"plugin=graintex&p.7=%201.5x", "bad value ' 1.5x' for \"Turbulance\": expected a number"},
        {"plugin=vaportex&p.3=off&kind=normal&normal_from=analytic", "no normal map: the plug-in returned no normal"},
    };
    for (const Case& c : cases) {
        const httplib::Result r = get("/api/render?" + c.query);
        ASSERT_TRUE(r) << c.query << ": no answer";
        EXPECT_EQ(r->status, 400) << c.query;
        EXPECT_EQ(r->get_header_value("Content-Type"), "application/json") << c.query;
        EXPECT_EQ(r->get_header_value("Cache-Control"), "no-store") << c.query;
        EXPECT_TRUE(error_of(r->body).starts_with(c.message)) << c.query << ": " << r->body;
    }
    const httplib::Result control = get("/api/render?plugin=" + std::string(300, 'a') + "%0A%1B");
    ASSERT_TRUE(control);
    EXPECT_TRUE(error_of(control->body).starts_with("unknown plug-in '" + std::string(64, 'a') + "...'")) << control->body;
    // ... and it keeps serving.
    const httplib::Result ok = get("/api/render?plugin=vaportex");
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->status, 200);
}

TEST_F(ServeTest, ServesTheRenderersImagesByteForByte) {
    struct Case {
        std::string query;
        std::string plugin;
        int size;
        int subtype;
        std::vector<std::pair<int, ParamSlot>> changes;
    };
    using testsupport::float_slot;
    using testsupport::int_slot;
    const std::vector<Case> cases = {
        {"plugin=vaportex", "vaportex", 32, 0, {}},
        {"plugin=veintex&size=40", "veintex", 40, 0, {}},
        {"plugin=loomtex&size=24&p.8=85&p.10=2", "loomtex", 24, 0, {{8, int_slot(85)}, {10, int_slot(2)}}},
        {"plugin=masontex&subtype=Tile&p.7=0.05", "masontex", 32, 1, {{7, float_slot(0.05f)}}},
        {"plugin=masontex&subtype=1&p.4=on&p.5=1", "masontex", 32, 1, {{4, int_slot(1)}, {5, int_slot(1)}}},
        {"plugin=graintex&subtype=rings&size=48&p.11=%2B3&p.7=%201.5%20", "graintex", 48, 1,
         {{11, int_slot(3)}, {7, float_slot(1.5f)}}},
        // Oversampled: the default seed, as `texhost render` uses it.
        {"plugin=graintex&size=40&p.9=3", "graintex", 40, 0, {{9, int_slot(3)}}},
        {"plugin=loomtex&size=24&p.9=4&p.7=0.3", "loomtex", 24, 0, {{9, int_slot(4)}, {7, float_slot(0.3f)}}},
    };
    for (const Case& c : cases) {
        const texhost::RenderResult expected = direct_render(c.plugin, c.size, c.subtype, c.changes);
        ASSERT_TRUE(expected.has_normal());

        const httplib::Result value = get("/api/render?" + c.query);
        ASSERT_TRUE(value) << c.query;
        ASSERT_EQ(value->status, 200) << c.query << ": " << value->body;
        EXPECT_EQ(value->get_header_value("Content-Type"), "image/png");
        EXPECT_EQ(value->get_header_value("Cache-Control"), "no-store");
        EXPECT_EQ(value->body, bytes_of(texhost::encode_value_png(expected.value.data(), c.size, c.size))) << c.query;

        const httplib::Result normal = get("/api/render?" + c.query + "&kind=normal");
        ASSERT_TRUE(normal);
        ASSERT_EQ(normal->status, 200) << c.query << ": " << normal->body;
        EXPECT_EQ(normal->body, bytes_of(texhost::encode_normal_map_png(expected.normal.data(), c.size, c.size)))
            << c.query;

        const httplib::Result exr = get("/api/render?" + c.query + "&format=exr");
        ASSERT_TRUE(exr);
        ASSERT_EQ(exr->status, 200) << c.query << ": " << exr->body;
        EXPECT_EQ(exr->get_header_value("Content-Type"), "image/x-exr");
        const texhost::Bytes expected_exr =
            texhost::encode_exr(expected.value.data(), expected.normal.data(), c.size, c.size);
        EXPECT_EQ(exr->body, bytes_of(expected_exr)) << c.query;
    }
}

// The look of a preset as `texhost render --preset` renders it at `size`: every layer rendered and composed.
struct PresetLook {
    texhost::RenderSetting setting;
    texhost::LookImages composed;
    texhost::RenderResult base;  // the base layer alone, as the server rendered a preset before it composed looks
};

PresetLook preset_look(const std::string& plugin, const std::string& preset, int size) {
    texhost::Renderer renderer(testsupport::plugin_path(plugin));
    const std::vector<texhost::Look> presets =
        texhost::plugin_presets(renderer.path(), renderer.info(), renderer.default_params());
    const texhost::Look* look = texhost::find_look(presets, preset);
    EXPECT_NE(look, nullptr) << preset;
    PresetLook out;
    out.setting.params = renderer.default_params();
    if (look) texhost::apply_look(out.setting, *look, renderer.info());
    out.setting.width = out.setting.height = size;
    out.setting.threads = 1;
    // The layers name their plug-ins by file name or display name: the built module of that name, in lower case.
    texhost::LayerPlugins layers(
        [](const std::string& name) {
            std::string file;
            for (const char c : name) file += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            return testsupport::plugin_path(file);
        },
        {});
    out.composed = texhost::render_look(renderer, out.setting, layers);
    out.base = texhost::render_supersampled(renderer.engine(), out.setting.request(), out.setting.aa);
    return out;
}

// A setting with layers (a layered preset's) renders through the look's composition, in every kind: the value PNG
// is the look's base colour as `texhost render -o x.png` writes it, the EXR its composite height and colour, the
// normal map the composite height's slope, and colour, height and roughness the files of its material set. None
// of them is the base layer's alone.
TEST_F(ServeTest, LayeredPresetsRenderTheirComposedLook) {
    struct Case {
        const char* plugin;
        const char* preset;
        const char* query_preset;
    };
    const Case cases[] = {{"masontex", "red brick", "red%20brick"}, {"veintex", "white marble", "White%20Marble"}};
    for (const Case& c : cases) {
        const PresetLook look = preset_look(c.plugin, c.preset, 32);
        ASSERT_FALSE(look.setting.layers.empty()) << c.preset << " is a layered preset";
        const texhost::LookImages& composed = look.composed;
        const texhost::MaterialImages base_material =
            texhost::single_look_material(look.base, look.setting.value, look.setting.normal_map.strength);
        struct Kind {
            std::string tail;
            texhost::Bytes expected;
            texhost::Bytes base_layer_alone;
        };
        const std::vector<Kind> kinds = {
            {"&kind=value", texhost::encode_look_image(composed, texhost::ImageFormat::Png, 8),
             texhost::encode_value_png(look.base.value.data(), 32, 32, look.setting.value)},
            {"&kind=colour", texhost::encode_material_map(composed.material, texhost::MaterialMap::BaseColour),
             texhost::encode_material_map(base_material, texhost::MaterialMap::BaseColour)},
            {"&kind=height", texhost::encode_material_map(composed.material, texhost::MaterialMap::Height),
             texhost::encode_material_map(base_material, texhost::MaterialMap::Height)},
            {"&kind=roughness", texhost::encode_material_map(composed.material, texhost::MaterialMap::Roughness),
             texhost::encode_material_map(base_material, texhost::MaterialMap::Roughness)},
            {"&kind=normal",
             texhost::encode_normal_map_png(composed.bump.data(), 32, 32, look.setting.normal_map),
             texhost::encode_normal_map_png(look.base.normal.data(), 32, 32, look.setting.normal_map)},
            {"&format=exr", texhost::encode_look_image(composed, texhost::ImageFormat::Exr, 8),
             texhost::encode_exr(look.base.value.data(), look.base.normal.data(), 32, 32, &look.setting.value)},
        };
        for (const Kind& k : kinds) {
            const std::string query =
                std::string("/api/render?plugin=") + c.plugin + "&preset=" + c.query_preset + "&size=32" + k.tail;
            const httplib::Result r = get(query);
            ASSERT_TRUE(r) << query;
            ASSERT_EQ(r->status, 200) << query << ": " << r->body;
            EXPECT_EQ(r->get_header_value("X-Texhost-Layers"), std::to_string(look.setting.layers.size() + 1)) << query;
            EXPECT_TRUE(r->body == bytes_of(k.expected)) << query << ": not the composed look's image";
            EXPECT_FALSE(r->body == bytes_of(k.base_layer_alone)) << query << ": the base layer's image alone";
            // The histogram's figures are the base layer's values, which the look's value range maps.
            if (k.tail == "&kind=value") {
                EXPECT_EQ(r->get_header_value("X-Texhost-Value-Stats"),
                          texhost::serve::value_stats(look.base.value.data(), look.base.value.size(),
                                                      look.setting.value.lo, look.setting.value.hi)
                              .dump());
            }
        }
    }
}

// A look of one plug-in has the same kinds, from its one render: colour is the value through its ramp, height its
// fraction of the value range, roughness the set's constant (host/material/single_look.h).
TEST_F(ServeTest, SingleLooksServeTheirMaterialChannels) {
    const std::string ramp = "0:#203040,1:#f0e0a0";
    const texhost::RenderResult render = direct_render("veintex", 32, 0, {});
    texhost::ValueEncoding shown;
    shown.ramp = texhost::Ramp::parse(ramp);
    shown.lo = 0.2;
    shown.hi = 0.9;
    const texhost::MaterialImages material = texhost::single_look_material(render, shown, 1.0);
    const std::string query = "/api/render?plugin=veintex&size=32&value-range=0.2,0.9&ramp=" + ramp;
    const std::pair<const char*, texhost::MaterialMap> kinds[] = {{"colour", texhost::MaterialMap::BaseColour},
                                                                  {"height", texhost::MaterialMap::Height},
                                                                  {"roughness", texhost::MaterialMap::Roughness}};
    for (const auto& [kind, map] : kinds) {
        const httplib::Result r = get(query + "&kind=" + kind);
        ASSERT_TRUE(r) << kind;
        ASSERT_EQ(r->status, 200) << kind << ": " << r->body;
        EXPECT_EQ(r->get_header_value("Content-Type"), "image/png");
        EXPECT_FALSE(r->has_header("X-Texhost-Layers")) << kind;
        EXPECT_TRUE(r->body == bytes_of(texhost::encode_material_map(material, map))) << kind;
    }
    // The roughness of one plug-in's look says nothing of its gloss: the set's constant everywhere.
    const httplib::Result rough = get(query + "&kind=roughness");
    ASSERT_TRUE(rough);
    const testsupport::PngImage png = testsupport::decode_png(std::vector<unsigned char>(rough->body.begin(), rough->body.end()));
    ASSERT_EQ(png.samples.size(), 32u * 32u);
    for (unsigned v : png.samples) ASSERT_EQ(v, static_cast<unsigned>(std::lround(texhost::kSingleLookRoughness * 255.0)));
    // A download names the channel.
    const httplib::Result download = get(query + "&kind=height&download=1");
    ASSERT_TRUE(download);
    EXPECT_EQ(download->get_header_value("Content-Disposition"), "attachment; filename=\"veintex-32x32-height.png\"");
}

// A layered look whose layer names a plug-in the server does not serve is refused with the usual JSON error.
TEST(ServeStart, RefusesALookWhoseLayerIsNotServed) {
    const fs::path dir = fs::path(::testing::TempDir()) / "texhost_serve_one_plugin";
    fs::remove_all(dir);
    fs::create_directories(dir / "plugins");
    fs::create_directories(dir / "presets");
    const fs::path built = testsupport::plugin_path("masontex");
    fs::copy_file(built, dir / "plugins" / "masontex.so");
    fs::copy_file(built.parent_path().parent_path() / "presets" / "masontex.json", dir / "presets" / "masontex.json");
    texhost::ServeOptions o = test_options();
    o.plugin_dir = dir / "plugins";
    texhost::PreviewServer server(o);
    httplib::Client c("127.0.0.1", server.port());
    for (const char* path : {"/api/render?plugin=masontex&preset=red%20brick&size=16",
                             "/api/material?plugin=masontex&preset=red%20brick&size=16"}) {
        const httplib::Result r = c.Get(path);
        ASSERT_TRUE(r) << path;
        EXPECT_EQ(r->status, 400) << path;
        EXPECT_EQ(r->get_header_value("Content-Type"), "application/json") << path;
        EXPECT_TRUE(error_of(r->body).starts_with("a layer's plug-in 'vaportex' is not served here")) << r->body;
    }
    // A look of its own plug-in alone still renders.
    const httplib::Result plain = c.Get("/api/render?plugin=masontex&size=16&kind=colour");
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->status, 200) << plain->body;
}

TEST_F(ServeTest, ListsPresetsInTheCatalogue) {
    const httplib::Result listed = get("/api/plugins");
    ASSERT_TRUE(listed);
    const nlohmann::json plugins = nlohmann::json::parse(listed->body)["plugins"];
    bool found = false;
    for (const nlohmann::json& p : plugins)
        if (p["name"] == "masontex") found = p["presets"][0]["name"] == "red brick";
    EXPECT_TRUE(found) << listed->body;
}

// Every preset's "setting" in /api/plugins (what the page applies), sent back as the render query's own keys,
// gives the bytes that preset=NAME gives: the page needs to know nothing of what a preset holds. A ramp given by
// name in the preset file arrives as its stops.
TEST_F(ServeTest, PresetSettingsRenderAsThePreset) {
    const auto encode = [](const std::string& text) {
        std::string out;
        for (const unsigned char c : text) {
            if (std::isalnum(c) || c == '-' || c == '.' || c == '_') {
                out += static_cast<char>(c);
            } else {
                char hex[4];
                std::snprintf(hex, sizeof hex, "%%%02X", c);
                out += hex;
            }
        }
        return out;
    };
    const httplib::Result listed = get("/api/plugins");
    ASSERT_TRUE(listed);
    const nlohmann::json catalog = nlohmann::json::parse(listed->body);
    int presets = 0, named_ramps = 0, layered_presets = 0;
    for (const nlohmann::json& p : catalog["plugins"]) {
        const std::string plugin = p["name"];
        for (const nlohmann::json& preset : p["presets"]) {
            const std::string name = preset["name"];
            ASSERT_TRUE(preset.contains("setting")) << plugin << " " << name;
            const nlohmann::json& setting = preset["setting"];
            const bool layered = preset.contains("layers") && !preset["layers"].empty();
            layered_presets += layered;
            std::string resolved = "plugin=" + plugin + "&size=24";
            for (const auto& [key, value] : setting.items()) {
                if (key == "params") {
                    for (const auto& [slot, text] : value.items())
                        resolved += "&p." + slot + "=" + encode(text.get<std::string>());
                } else if (key == "layers") {
                    resolved += "&layers=" + encode(value.dump());  // a look file's "layers" list, as JSON
                } else {
                    resolved += "&" + key + "=" + encode(value.is_string() ? value.get<std::string>() : value.dump());
                }
            }
            if (preset.contains("ramp") && preset["ramp"].get<std::string>().find(':') == std::string::npos) {
                ++named_ramps;
                EXPECT_NE(setting["ramp"].get<std::string>().find(':'), std::string::npos) << plugin << " " << name;
            }
            for (const char* kind : {"value", "normal"}) {
                const std::string tail = std::string("&kind=") + kind;
                const httplib::Result direct =
                    get("/api/render?plugin=" + plugin + "&size=24&preset=" + encode(name) + tail);
                const httplib::Result through = get("/api/render?" + resolved + tail);
                ASSERT_TRUE(direct && through);
                ASSERT_EQ(direct->status, 200) << direct->body;
                ASSERT_EQ(through->status, 200) << resolved << ": " << through->body;
                // A layered preset's setting renders as the preset once it carries the layers; without them it is
                // the base layer alone, which the composed look must not be.
                if (layered && !setting.contains("layers"))
                    EXPECT_NE(direct->body, through->body) << plugin << " " << name << " " << kind;
                else
                    EXPECT_EQ(direct->body, through->body) << plugin << " " << name << " " << kind;
            }
            ++presets;
        }
    }
    EXPECT_GE(presets, 10);
    EXPECT_GE(named_ramps, 1);
    EXPECT_GE(layered_presets, 1);
}

TEST_F(ServeTest, ParametersChangeTheImage) {
    const httplib::Result base = get("/api/render?plugin=graintex");
    const httplib::Result turbulent = get("/api/render?plugin=graintex&p.7=8");  // default 5
    const httplib::Result rings = get("/api/render?plugin=graintex&subtype=Rings");
    ASSERT_TRUE(base && turbulent && rings);
    ASSERT_EQ(base->status, 200);
    ASSERT_EQ(turbulent->status, 200);
    ASSERT_EQ(rings->status, 200);
    EXPECT_NE(base->body, turbulent->body);
    EXPECT_NE(base->body, rings->body);
}

TEST_F(ServeTest, RendersValuesOutsideTheDeclaredRangeAndSaysSo) {
    struct Case {
        const char* query;
        const char* out_of_range;  // the header's slots, "" for none
    };
    const Case cases[] = {
        {"plugin=graintex&p.7=30", "7"},               // "Turbulance" 0 to 20
        {"plugin=graintex&p.9=0&p.0=-3", "0,9"},       // "OSA" below 1 and a negative "Noise Depth"
        {"plugin=graintex&p.9=4&p.7=20", ""},          // within the declared ranges and the server's limit
        {"plugin=masontex&p.10=50&p.8=0.9", "8,10"},   // "Bevel width" 0 to 0.45, "Tiles X" 1 to 20
        {"plugin=vaportex&p.1=nan", "1"},              // NaN lies within no range
        {"plugin=vaportex&p.1=-inf", "1"},
    };
    for (const Case& c : cases) {
        const httplib::Result r = get(std::string("/api/render?") + c.query);
        ASSERT_TRUE(r) << c.query;
        EXPECT_EQ(r->status, 200) << c.query << ": " << r->body;
        EXPECT_EQ(r->get_header_value("X-Texhost-Out-Of-Range"), c.out_of_range) << c.query;
    }
}

TEST_F(ServeTest, DownloadsCarryAFileName) {
    struct Case {
        const char* query;
        const char* file;
    };
    const Case cases[] = {
        {"plugin=graintex&subtype=Vertical&size=16&download=1", "graintex-Vertical-16x16.png"},
        {"plugin=vaportex&size=16x8&kind=normal&download=1", "vaportex-16x8-normal.png"},
        {"plugin=masontex&size=16&format=exr&download=1", "masontex-Shift-16x16.exr"},
    };
    for (const Case& c : cases) {
        const httplib::Result r = get(std::string("/api/render?") + c.query);
        ASSERT_TRUE(r) << c.query;
        ASSERT_EQ(r->status, 200) << r->body;
        EXPECT_EQ(r->get_header_value("Content-Disposition"), std::string("attachment; filename=\"") + c.file + "\"");
    }
    const httplib::Result shown = get("/api/render?plugin=vaportex&size=16");
    ASSERT_TRUE(shown);
    EXPECT_FALSE(shown->has_header("Content-Disposition"));
}

// /api/look: the query's setting as the look file `texhost render --params` reads, layers included; a query the
// render would refuse is refused the same way.
TEST_F(ServeTest, SavesTheQuerysSettingAsALookFile) {
    // layers=[{"plugin":"VaporTex","blend":"screen","opacity":0.4,"mask":0}]
    const std::string layers = "%5B%7B%22plugin%22%3A%22VaporTex%22%2C%22blend%22%3A%22screen%22%2C%22opacity%22%3A0.4"
                               "%2C%22mask%22%3A0%7D%5D";
    const httplib::Result r =
        get("/api/look?plugin=masontex&subtype=Tile&size=16&p.10=3&value-range=0.1,0.9&z=0.5&layers=" + layers);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200) << r->body;
    EXPECT_EQ(r->get_header_value("Content-Type"), "application/json");
    EXPECT_EQ(r->get_header_value("Content-Disposition"), "attachment; filename=\"masontex-look.json\"");
    const nlohmann::json file = nlohmann::json::parse(r->body);
    EXPECT_EQ(file["plugin"], "MasonTex");
    ASSERT_EQ(file["presets"].size(), 1u);
    const nlohmann::json& look = file["presets"][0];
    EXPECT_EQ(look["subtype"], "Tile");
    EXPECT_EQ(look["params"], (nlohmann::json{{"Tiles X", 3}}));
    EXPECT_EQ(look["value-range"], (nlohmann::json{0.1, 0.9}));
    EXPECT_EQ(look["layers"], nlohmann::json::parse(R"([{"plugin": "vaportex", "blend": "screen", "opacity": 0.4,
                                                         "mask": 0}])"))
        << "the layer's plug-in by its file name";
    EXPECT_FALSE(look.contains("z")) << "z is an option of the command, not a part of a look";

    // A layered preset: its layers; the query's replace them.
    const httplib::Result brick = get("/api/look?plugin=masontex&preset=red%20brick");
    ASSERT_TRUE(brick);
    ASSERT_EQ(brick->status, 200) << brick->body;
    EXPECT_GE(nlohmann::json::parse(brick->body)["presets"][0]["layers"].size(), 2u);
    const httplib::Result bare = get("/api/look?plugin=masontex&preset=red%20brick&layers=%5B%5D");
    ASSERT_TRUE(bare);
    EXPECT_FALSE(nlohmann::json::parse(bare->body)["presets"][0].contains("layers"));

    const httplib::Result refused = get("/api/look?plugin=masontex&layers=%5B%7B%22plugin%22%3A%22x%22%7D%5D");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 400);
    EXPECT_TRUE(nlohmann::json::parse(refused->body)["error"].get<std::string>().starts_with(
        "bad layers: layer 1: unknown plug-in 'x'"))
        << refused->body;
}

TEST_F(ServeTest, ListsThePluginsWithTheirDescriptors) {
    const httplib::Result r = get("/api/plugins");
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200);
    EXPECT_EQ(r->get_header_value("Content-Type"), "application/json");
    const nlohmann::json j = nlohmann::json::parse(r->body);
    EXPECT_EQ(j["limits"], (nlohmann::json{{"max_size", 128}, {"max_osa", 4}, {"default_size", 32}}));
    EXPECT_EQ(j["unusable"], nlohmann::json::array());
    std::vector<std::string> names;
    for (const nlohmann::json& p : j["plugins"]) names.push_back(p["name"]);
    EXPECT_EQ(names, (std::vector<std::string>{"graintex", "loomtex", "masontex", "vaportex", "veintex"}));

    const nlohmann::json& grain = j["plugins"][0];
    EXPECT_EQ(grain["file"], TEXTURE_PLUGIN_DIR "/graintex.so");
    EXPECT_EQ(grain["display_name"], "GrainTex");
    EXPECT_EQ(grain["subtypes"], (nlohmann::json{"Bands", "Rings", "Vertical"}));
    nlohmann::json depth = grain["params"][0];
    // The description comes from the plug-in's file beside its presets, for the page's tooltips.
    EXPECT_TRUE(depth["description"].get<std::string>().starts_with("Layers of noise detail")) << depth;
    depth.erase("description");
    EXPECT_EQ(depth, (nlohmann::json{{"slot", 0}, {"type_code", 2656}, {"type_code_hex", "0x0A60"},
                                     {"kind", "int"}, {"name", "Noise Depth"}, {"default", 2},
                                     {"min", 0}, {"max", 6}, {"default_slot_value", 2}, {"tip", ""}}));
    // The slots the page treats apart, so that it never looks them up by name.
    for (const nlohmann::json& p : j["plugins"]) {
        EXPECT_EQ(p["bump_slot"], 3) << p["name"];
        EXPECT_EQ(p["osa_slot"], p["name"] == "graintex" || p["name"] == "loomtex" ? nlohmann::json(9) : nlohmann::json())
            << p["name"];
    }
    EXPECT_EQ(grain["params"][3]["kind"], "switch");
    EXPECT_EQ(grain["params"][3]["tip"], "Generate Analytic Bump Map");
    // Floats as the shortest text that reads back as the same float, whole ones without a fraction.
    const nlohmann::json& loom = j["plugins"][1];
    EXPECT_EQ(loom["params"][7]["name"], "Width");
    EXPECT_NE(r->body.find("\"default\": 0.45,"), std::string::npos);
    EXPECT_NE(r->body.find("\"max\": 511,"), std::string::npos);
    const nlohmann::json& blank = j["plugins"][4]["params"][9];
    EXPECT_EQ(blank["kind"], "blank");
    EXPECT_EQ(blank["name"], " ");
    EXPECT_EQ(blank["type_code"], 5248);
    EXPECT_EQ(j["plugins"][3]["subtypes"], nlohmann::json::array());
    EXPECT_EQ(j["plugins"][2]["subtypes"], (nlohmann::json{"Shift", "Tile"}));
}

TEST_F(ServeTest, ServesThePageFilesAsEmbedded) {
    struct Case {
        const char* path;
        const char* file;
        const char* type;
    };
    const Case cases[] = {
        {"/", "index.html", "text/html; charset=utf-8"},
        {"/index.html", "index.html", "text/html; charset=utf-8"},
        {"/style.css", "style.css", "text/css; charset=utf-8"},
        {"/app.js", "app.js", "text/javascript; charset=utf-8"},
    };
    for (const Case& c : cases) {
        const httplib::Result r = get(c.path);
        ASSERT_TRUE(r) << c.path;
        EXPECT_EQ(r->status, 200) << c.path;
        EXPECT_EQ(r->get_header_value("Content-Type"), c.type) << c.path;
        EXPECT_EQ(r->get_header_value("X-Content-Type-Options"), "nosniff");
        EXPECT_NE(r->get_header_value("Content-Security-Policy").find("default-src 'self'"), std::string::npos);
        EXPECT_EQ(r->body, read_file(fs::path(TEXHOST_WEB_DIR) / c.file)) << c.path;
    }
    for (const char* path : {"/nothing.html", "/../CMakeLists.txt", "/api/nothing", "/web/app.js"}) {
        const httplib::Result r = get(path);
        ASSERT_TRUE(r) << path;
        EXPECT_EQ(r->status, 404) << path;
        EXPECT_TRUE(error_of(r->body).starts_with("no such")) << path << ": " << r->body;
    }
}

TEST_F(ServeTest, AnswersOnlyRequestsAddressedToThisMachine) {
    struct Case {
        const char* host;
        int status;
    };
    const Case cases[] = {
        {"127.0.0.1", 200}, {"localhost", 200}, {"LocalHost:1234", 200}, {"[::1]:80", 200}, {"127.1.2.3", 200},
        {"example.com", 403}, {"192.168.1.10:8080", 403}, {"", 403}, {"[::2]", 403}, {"localhost.example.com", 403},
    };
    for (const Case& c : cases) {
        httplib::Client cl = client();
        const httplib::Result r = cl.Get("/api/plugins", httplib::Headers{{"Host", c.host}});
        ASSERT_TRUE(r) << c.host;
        EXPECT_EQ(r->status, c.status) << c.host;
    }
}

TEST_F(ServeTest, ServesManyClientsAtOnce) {
    // More clients than HTTP threads (4) and render slots (2), over every plug-in and a few settings each.
    const std::vector<std::string> plugins = {"graintex", "loomtex", "masontex", "vaportex", "veintex"};
    std::vector<std::thread> clients;
    std::vector<std::string> failures(12);
    for (std::size_t t = 0; t < failures.size(); ++t) {
        clients.emplace_back([&, t] {
            for (int k = 0; k < 4; ++k) {
                const std::string plugin = plugins[(t + static_cast<std::size_t>(k)) % plugins.size()];
                const std::string query = "/api/render?plugin=" + plugin + "&p.1=" + std::to_string(1 + k % 2) +
                                          (k % 2 ? "&kind=normal" : "");
                const httplib::Result r = client().Get(query.c_str());
                if (!r || r->status != 200) failures[t] += query + (r ? " -> " + r->body : " -> no answer") + "\n";
            }
        });
    }
    for (std::thread& c : clients) c.join();
    for (const std::string& f : failures) EXPECT_EQ(f, "");
}

TEST(ServeLoad, AnswersBusyWhenARenderCannotStartInTime) {
    texhost::ServeOptions o = test_options();
    o.max_size = 1024;
    o.max_osa = 8;
    o.concurrent_renders = 1;
    o.queue_timeout = 0.02;
    texhost::PreviewServer server(o);
    auto fetch = [&](const std::string& query) {
        httplib::Client c("127.0.0.1", server.port());
        c.set_read_timeout(120);
        return c.Get(("/api/render?" + query).c_str());
    };

    // A long render (8 million samples on one thread, well over the 100 ms waited below even on a fast core)
    // holds graintex and the one render slot...
    int long_status = 0;
    std::thread first([&] {
        const httplib::Result r = fetch("plugin=graintex&size=1024&p.9=8");
        long_status = r ? r->status : -1;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // ... so a render of the same plug-in, and one of another, cannot start within 20 ms.
    for (const char* query : {"plugin=graintex&size=8", "plugin=vaportex&size=8"}) {
        const httplib::Result busy = fetch(query);
        ASSERT_TRUE(busy) << query;
        EXPECT_EQ(busy->status, 503) << query;
        EXPECT_EQ(error_of(busy->body), "the server is busy; try again") << query;
    }
    first.join();
    EXPECT_EQ(long_status, 200);
    // Once it is done, both go through.
    for (const char* query : {"plugin=graintex&size=8", "plugin=vaportex&size=8"}) {
        const httplib::Result r = fetch(query);
        ASSERT_TRUE(r) << query;
        EXPECT_EQ(r->status, 200) << query;
    }
}

TEST(ServeStart, RefusesSettingsAndFoldersItCannotServe) {
    const fs::path empty = fs::path(::testing::TempDir()) / "texhost_serve_empty";
    fs::create_directories(empty);
    struct Case {
        const char* what;
        std::function<void(texhost::ServeOptions&)> change;
        const char* message;
    };
    const Case cases[] = {
        {"max_osa 0", [](auto& o) { o.max_osa = 0; }, "--max-osa must be 1 or more"},
        {"max_size 0", [](auto& o) { o.max_size = 0; }, "--max-size must be 1 to 16384"},
        {"max_size huge", [](auto& o) { o.max_size = 100000; }, "--max-size must be 1 to 16384"},
        {"default size above max", [](auto& o) { o.default_size = 256; }, "the default image size"},
        {"port", [](auto& o) { o.port = 70000; }, "--port must be 0 to 65535"},
        {"threads", [](auto& o) { o.render_threads = -1; }, "--threads"},
        {"renders", [](auto& o) { o.concurrent_renders = 0; }, "--concurrent-renders"},
        {"timeout", [](auto& o) { o.queue_timeout = std::nan(""); }, "queue timeout"},
        {"render time limit", [](auto& o) { o.render_time_limit = 0; }, "--render-time-limit must be above 0"},
        {"request timeout", [](auto& o) { o.request_timeout = -1; }, "--request-timeout must be above 0"},
        {"connections", [](auto& o) { o.max_connections = 0; }, "--max-connections must be 1 to 1024"},
        {"missing folder", [](auto& o) { o.plugin_dir = "/nonexistent/texhost"; }, "cannot list plug-ins"},
        {"empty folder", [&](auto& o) { o.plugin_dir = empty; }, "no usable plug-in"},
    };
    for (const Case& c : cases) {
        texhost::ServeOptions o = test_options();
        c.change(o);
        std::string error;
        try {
            texhost::PreviewServer server(o);
        } catch (const texhost::ServeError& e) {
            error = e.what();
        }
        EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
    }
}

TEST(ServeStart, ReportsAPortInUse) {
    texhost::PreviewServer first(test_options());
    texhost::ServeOptions o = test_options();
    o.port = first.port();
    std::string error;
    try {
        texhost::PreviewServer second(o);
    } catch (const texhost::ServeError& e) {
        error = e.what();
    }
    EXPECT_NE(error.find("cannot listen on 127.0.0.1:" + std::to_string(first.port())), std::string::npos) << error;
    EXPECT_EQ(first.url(), "http://127.0.0.1:" + std::to_string(first.port()) + "/");
}

TEST(ServeStart, ListsUnusableFilesAndServesTheRest) {
    const fs::path dir = fs::path(::testing::TempDir()) / "texhost_serve_mixed";
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::copy_file(testsupport::plugin_path("vaportex"), dir / "clouds.so");
    std::ofstream(dir / "notes.so") << "not a library\n";
    std::ofstream(dir / "readme.txt") << "not a plug-in file name\n";

    texhost::ServeOptions o = test_options();
    o.plugin_dir = dir;
    texhost::PreviewServer server(o);
    ASSERT_EQ(server.load_problems().size(), 1u);
    EXPECT_TRUE(server.load_problems()[0].starts_with("notes.so: ")) << server.load_problems()[0];

    httplib::Client c("127.0.0.1", server.port());
    const httplib::Result list = c.Get("/api/plugins");
    ASSERT_TRUE(list);
    const nlohmann::json catalogue = nlohmann::json::parse(list->body);
    ASSERT_EQ(catalogue["plugins"].size(), 1u);
    EXPECT_EQ(catalogue["plugins"][0]["name"], "clouds");
    ASSERT_EQ(catalogue["unusable"].size(), 1u);
    EXPECT_TRUE(catalogue["unusable"][0].get<std::string>().starts_with("notes.so: ")) << list->body;
    const httplib::Result image = c.Get("/api/render?plugin=clouds&size=8");
    ASSERT_TRUE(image);
    EXPECT_EQ(image->status, 200);
    const httplib::Result notes = c.Get("/api/render?plugin=notes");
    ASSERT_TRUE(notes);
    EXPECT_EQ(notes->status, 400);

    server.stop();
    server.stop();  // a second stop is harmless
    EXPECT_FALSE(c.Get("/api/plugins")) << "stopped";
}

// A display name that is no UTF-8 text (the fixed-size field allows any bytes) reads the same in `texhost info
// --json` and in the server's list: one encoder, invalid bytes as U+FFFD, control characters escaped.
TEST(ServeJson, InfoAndThePluginListWriteTheSameDescriptor) {
    const fs::path dir = fs::path(::testing::TempDir()) / "texhost_serve_odd_name";
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::copy_file(fs::path(BAD_PLUGIN_DIR) / "bad_name_not_utf8.so", dir / "odd.so");

    std::string info_text;
    const std::string command = std::string(TEXHOST_BIN) + " info " + (dir / "odd.so").string() + " --json";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) info_text.append(buf, n);
    ASSERT_EQ(::pclose(pipe), 0) << info_text;

    texhost::ServeOptions o = test_options();
    o.plugin_dir = dir;
    texhost::PreviewServer server(o);
    httplib::Client c("127.0.0.1", server.port());
    const httplib::Result list = c.Get("/api/plugins");
    ASSERT_TRUE(list);
    ASSERT_EQ(list->status, 200);

    const nlohmann::json info = nlohmann::json::parse(info_text);
    nlohmann::json listed = nlohmann::json::parse(list->body)["plugins"][0];
    EXPECT_EQ(listed["name"], "odd");
    EXPECT_EQ(listed["path"], fs::absolute(dir / "odd.so").lexically_normal().string());
    listed.erase("name");
    listed.erase("path");
    EXPECT_EQ(listed, info);
    EXPECT_EQ(info["display_name"], "Caf\xef\xbf\xbd \x01Tex");
    const std::string written = "\"display_name\": \"Caf\xef\xbf\xbd \\u0001Tex\"";
    EXPECT_NE(info_text.find(written), std::string::npos) << info_text;
    EXPECT_NE(list->body.find(written), std::string::npos) << list->body;
}


// ---- One plug-in file, one version ------------------------------------------------------------------------------

// A fixture plug-in copied into a folder and replaced there by rename, as an install of a new version does.
class PluginFolder {
  public:
    explicit PluginFolder(const std::string& name) : dir_(fs::path(::testing::TempDir()) / name) {
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    ~PluginFolder() { fs::remove_all(dir_); }
    const fs::path& dir() const { return dir_; }
    // Puts the fixture `fixture` at `file` by rename: the old file's readers keep the old one.
    void install(const std::string& fixture, const std::string& file) {
        const fs::path staged = dir_ / (file + ".new");
        fs::copy_file(fs::path(BAD_PLUGIN_DIR) / (fixture + ".so"), staged, fs::copy_options::overwrite_existing);
        fs::rename(staged, dir_ / file);
    }

  private:
    fs::path dir_;
};

// Every private instance of a renderer is copied from the file as it was when the renderer was made: a new version
// renamed over the file between renders is not mixed into the bands of the next render (one instance per thread,
// the later ones opened by that render). bad_none's value is x, bad_second_version's is 1 - x.
TEST(ServeVersions, OneRendererRendersOneVersionOfItsFile) {
    PluginFolder folder("texhost_one_version");
    folder.install("bad_none", "p.so");
    texhost::Renderer renderer(folder.dir() / "p.so");
    folder.install("bad_second_version", "p.so");
    texhost::RenderRequest request;
    request.width = 64;
    request.height = 8 * texhost::kBandRows;
    request.threads = 8;
    const texhost::RenderResult image = renderer.render(request);
    texhost::Renderer second(folder.dir() / "p.so");
    request.threads = 1;
    const texhost::RenderResult other = second.render(request);
    ASSERT_EQ(image.value.size(), other.value.size());
    std::size_t mixed = 0;
    for (std::size_t i = 0; i < image.value.size(); ++i) mixed += image.value[i] != 1.0f - other.value[i];
    EXPECT_EQ(mixed, 0u) << "of " << image.value.size() << " pixels come from the second version";
}

// The server notices a replaced file before the next render and loads it again between renders: the same query
// then shows the new version (not the kept image). A replacement with another descriptor (here its display name)
// is refused with a message, and the served list stays as it was; once the file is the served plug-in again, it
// serves again.
TEST(ServeVersions, ServesTheNewVersionOfAReplacedFileAndRefusesAnotherPlugin) {
    PluginFolder folder("texhost_serve_replaced");
    folder.install("bad_none", "p.so");
    texhost::ServeOptions o = test_options();
    o.plugin_dir = folder.dir();
    texhost::PreviewServer server(o);
    httplib::Client c("127.0.0.1", server.port());
    const std::string query = "/api/render?plugin=p&size=16&subtype=Tile";
    auto render = [&] {
        const httplib::Result r = c.Get(query.c_str());
        return r ? std::to_string(r->status) + " " + (r->status == 200 ? r->body : error_of(r->body)) : "no answer";
    };
    const std::string first = render();
    ASSERT_TRUE(first.starts_with("200 ")) << first;

    folder.install("bad_second_version", "p.so");
    const std::string second = render();
    EXPECT_TRUE(second.starts_with("200 ")) << second;
    EXPECT_NE(second, first) << "the first version's image after the file was replaced";

    folder.install("bad_name_not_utf8", "p.so");
    for (int k = 0; k < 2; ++k) {
        const std::string refused = render();
        EXPECT_TRUE(refused.starts_with("500 ")) << refused;
        EXPECT_NE(refused.find("was replaced by another plug-in: its display name is now"), std::string::npos)
            << refused;
    }
    const httplib::Result list = c.Get("/api/plugins");
    ASSERT_TRUE(list);
    EXPECT_EQ(nlohmann::json::parse(list->body)["plugins"][0]["display_name"], "Broken");

    folder.install("bad_none", "p.so");
    EXPECT_EQ(render(), first);
}

// A plug-in whose worker crashed reports one sub-type fewer when a fresh worker loads it. The server's descriptor
// stays the one requests were checked against: a request for the last sub-type, valid against it, is answered
// with an error saying the plug-in changed (never rendered with, or read past, the new descriptor), and the
// server keeps answering.
TEST(ServeVersions, AReloadedWorkerWithAnotherDescriptorIsRefused) {
    PluginFolder folder("texhost_serve_fewer");
    folder.install("bad_fewer_subtypes_after_crash", "f.so");
    const fs::path marker = folder.dir() / "crashed";
    ::setenv("TEXHOST_TEST_MARKER", marker.c_str(), 1);
    texhost::ServeOptions o = test_options();
    o.plugin_dir = folder.dir();
    o.renderer.worker_program = TEXHOST_BIN;
    texhost::PreviewServer server(o);
    httplib::Client c("127.0.0.1", server.port());
    c.set_read_timeout(30);
    auto answer = [&](const std::string& query) {
        const httplib::Result r = c.Get(query.c_str());
        return r ? std::to_string(r->status) + " " + (r->status == 200 ? std::string("image") : error_of(r->body))
                 : "no answer";
    };
    const std::string last = "/api/render?plugin=f&subtype=1";
    struct Step {
        std::string query;
        const char* expected;  // the answer starts with this
    };
    const Step steps[] = {
        {last + "&size=8", "200 image"},
        {last + "&size=8&p.0=6", "500 the server could not answer: plug-in"},  // crashes once
        // Other sizes: not the image kept from the first request.
        {last + "&size=9", "500 the server could not answer: plug-in"},
        {last + "&size=10&download=1", "500 the server could not answer: plug-in"},
    };
    std::vector<std::string> answers;
    for (const Step& step : steps) {
        answers.push_back(answer(step.query));
        EXPECT_TRUE(answers.back().starts_with(step.expected)) << step.query << " -> " << answers.back();
    }
    EXPECT_NE(answers[1].find("crashed while rendering: SIGSEGV"), std::string::npos) << answers[1];
    EXPECT_NE(answers[2].find("changed since it was loaded: it now has 1 sub-type instead of 2"), std::string::npos)
        << answers[2];
    const httplib::Result list = c.Get("/api/plugins");
    ASSERT_TRUE(list);
    EXPECT_EQ(nlohmann::json::parse(list->body)["plugins"][0]["subtypes"].size(), 2u) << list->body;
    ::unsetenv("TEXHOST_TEST_MARKER");
}

}  // namespace
