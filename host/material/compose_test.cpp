// Layered looks and the host's anti-aliasing: the blends, masks and normals of the composite, the layer syntax of a
// look file, supersampling that is the same for any thread count and crop, and every shipped preset as a material
// (no flat base colour, tileable looks without a seam).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/image/ramp.h"
#include "host/look/presets.h"
#include "host/look/setting.h"
#include "host/material/compose.h"
#include "host/material/material_stats.h"
#include "host/render/renderer.h"
#include "host/render/supersample.h"
#include "tests/support/plugin_test_support.h"

namespace {

using namespace texhost;

// The plug-ins that the supersampling and preset tests loop over.
constexpr const char* kPlugins[] = {"masontex", "loomtex", "veintex", "graintex", "vaportex"};

// Layer plug-ins resolved from the test build's plug-in paths and run in this process.
LayerPlugins in_process_plugins() {
    return LayerPlugins([](const std::string& name) { return testsupport::plugin_path(name); }, RendererOptions{});
}

// ---- Composing ----------------------------------------------------------------------------------------------

struct BlendCase {
    Blend blend;
    double below, layer, opacity;
    // For a grey base and a grey layer, the expected height is also the expected value of every
    // colour channel.
    double height;  // the composite height expected
};

// One pixel (the middle of a 3 x 3 grid) of a grey base and one grey layer: each blend's formula at its opacity.
TEST(Compose, EachBlendMixesTheLayerAtItsOpacity) {
    // Worked examples: Multiply 0.5 x 0.4 = 0.2; Add at opacity 0.5 gives 0.2 + 0.5 x (0.5 - 0.2)
    // = 0.35; Subtract at 0.5 gives 0.9 + 0.5 x (0.4 - 0.9) = 0.65; HeightMax with the layer below
    // leaves the colour at 0.6 because t = 0.
    const BlendCase cases[] = {
        {Blend::Mix, 0.2, 0.8, 1.0, 0.8},       {Blend::Mix, 0.2, 0.8, 0.5, 0.5},
        {Blend::Multiply, 0.5, 0.4, 1.0, 0.2},  {Blend::Screen, 0.5, 0.5, 1.0, 0.75},
        {Blend::Overlay, 0.25, 0.5, 1.0, 0.25}, {Blend::Overlay, 0.75, 0.5, 1.0, 0.75},
        {Blend::Overlay, 0.75, 1.0, 1.0, 1.0},  {Blend::Add, 0.7, 0.6, 1.0, 1.0},
        {Blend::Add, 0.2, 0.3, 0.5, 0.35},      {Blend::Subtract, 0.3, 0.5, 1.0, 0.0},
        {Blend::Subtract, 0.9, 0.5, 0.5, 0.65}, {Blend::HeightMax, 0.3, 0.6, 1.0, 0.6},
        {Blend::HeightMax, 0.6, 0.3, 1.0, 0.6},
    };
    for (const BlendCase& c : cases) {
        RenderSetting setting;
        LookLayer layer;
        layer.blend = c.blend;
        layer.opacity = c.opacity;
        setting.layers = {layer};
        // Nine values each make a 3 x 3 grid, whose single output pixel is the centre.
        const std::vector<std::vector<float>> values = {std::vector<float>(9, static_cast<float>(c.below)),
                                                        std::vector<float>(9, static_cast<float>(c.layer))};
        const LookImages out = compose_layers(setting, values, 3, 3, 0.1, 0.1);
        SCOPED_TRACE(std::string(to_string(c.blend)) + " " + std::to_string(c.below) + " " + std::to_string(c.layer));
        // The border is dropped, so a 3 x 3 grid gives a 1 x 1 material.
        ASSERT_EQ(out.material.width, 1);
        EXPECT_NEAR(out.material.height_map[0], c.height, 1e-6);
        // Grey layers: the colour follows the same formula.
        EXPECT_NEAR(out.material.base_colour[0], c.height, 1e-6);
        // With a layer present, value is the composite height, not the base's raw values.
        EXPECT_NEAR(out.value[0], c.height, 1e-6);
    }
}

// A mask scales the opacity by an earlier layer's value (or its complement); "to" keeps a channel untouched.
TEST(Compose, MasksAndTargetsChooseWhereAndWhat) {
    // Expected results with a base of 0.2 and a mask of 0.25 (0.75 inverted) applied to a Mix
    // layer of 0.8.
    struct Case {
        bool invert;
        LayerTarget target;
        double colour, height;
    } const cases[] = {
        {false, LayerTarget::Both, 0.2 + 0.25 * 0.6, 0.2 + 0.25 * 0.6},
        {true, LayerTarget::Both, 0.2 + 0.75 * 0.6, 0.2 + 0.75 * 0.6},
        {false, LayerTarget::Colour, 0.2 + 0.25 * 0.6, 0.2},
        {false, LayerTarget::Height, 0.2, 0.2 + 0.25 * 0.6},
    };
    for (const Case& c : cases) {
        RenderSetting setting;
        LookLayer maskee;
        maskee.opacity = 0.0;  // a layer drawn nowhere, read as a mask
        LookLayer drawn;
        // Index 1 is the first layer, maskee; index 0 would be the base.
        drawn.mask = 1;
        drawn.mask_invert = c.invert;
        drawn.target = c.target;
        setting.layers = {maskee, drawn};
        const std::vector<std::vector<float>> values = {std::vector<float>(9, 0.2f), std::vector<float>(9, 0.25f),
                                                        std::vector<float>(9, 0.8f)};
        const LookImages out = compose_layers(setting, values, 3, 3, 0.1, 0.1);
        // Index 1 is the green channel of the only pixel, so this checks colour; the height check
        // comes next.
        EXPECT_NEAR(out.material.base_colour[1], c.colour, 1e-6);
        EXPECT_NEAR(out.material.height_map[0], c.height, 1e-6);
    }
}

// Value range, levels and ramp of a layer; roughness through its range from a layer or the height.
TEST(Compose, RangesLevelsRampsAndRoughness) {
    RenderSetting setting;
    // A base value of 15 over 10..20 gives 0.5, which the black-to-red ramp turns into half red.
    setting.value.lo = 10.0;
    setting.value.hi = 20.0;
    setting.value.ramp = Ramp::parse("0:#000000,1:#ff0000");
    LookLayer layer;
    layer.levels = std::array<double, 3>{0.5, 1.0, 0.5};  // (0.75 - 0.5) / 0.5 = 0.5, then ^2 = 0.25
    layer.opacity = 0.0;
    setting.layers = {layer};
    // Roughness 0.2 to 0.6 drawn from layer 1, whose fraction through its levels is 0.25.
    setting.roughness = LookRoughness{0.2, 0.6, 1};
    const std::vector<std::vector<float>> values = {std::vector<float>(9, 15.0f), std::vector<float>(9, 0.75f)};
    const LookImages out = compose_layers(setting, values, 3, 3, 0.1, 0.1);
    const Rgb red = Ramp::parse("0:#000000,1:#ff0000").linear(0.5);
    EXPECT_NEAR(out.material.base_colour[0], red[0], 1e-6);
    // The ramp has no green, so the green channel stays 0.
    EXPECT_NEAR(out.material.base_colour[1], 0.0, 1e-6);
    // The layer's opacity is 0, so the height is the base's 0.5.
    EXPECT_NEAR(out.material.height_map[0], 0.5, 1e-6);
    EXPECT_NEAR(out.material.roughness[0], 0.2 + 0.4 * 0.25, 1e-6);
    // NaN counts as the bottom of the range.
    const LookImages nan = compose_layers(setting, {std::vector<float>(9, std::nanf("")), values[1]}, 3, 3, 0.1, 0.1);
    EXPECT_EQ(nan.material.height_map[0], 0.0f);
}

// The normal tilts away from the rising side, by the slope over the neighbouring pixels.
TEST(Compose, NormalFollowsTheCompositeSlope) {
    // No layers and no roughness: only the normal path is exercised.
    RenderSetting setting;
    // A 5 x 4 grid whose height rises 0.1 per column to the right and 0.05 per row up the image.
    std::vector<float> base;
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 5; ++i) base.push_back(static_cast<float>(0.1 * i + 0.05 * (3 - j)));
    // Pixels of 0.01 by 0.02 texture units give slopes of 0.1 / 0.01 = 10 across and 0.05 / 0.02 =
    // 2.5 upward.
    const LookImages out = compose_layers(setting, {base}, 5, 4, 0.01, 0.02);
    ASSERT_EQ(out.material.width, 3);
    ASSERT_EQ(out.material.height, 2);
    for (std::size_t k = 0; k < 6; ++k) {
        // The same expected bump holds for all six output pixels because the slope is constant.
        EXPECT_NEAR(out.bump[k].x, 0.02 * 0.1 / 0.01, 1e-5);
        EXPECT_NEAR(out.bump[k].y, 0.02 * 0.05 / 0.02, 1e-5);
        // Both normal components are negative: the surface tilts away from the side that rises.
        EXPECT_LT(out.material.normal[k * 3], 0.0f);
        EXPECT_LT(out.material.normal[k * 3 + 1], 0.0f);
        // Whatever the slope, the normal must have unit length.
        const double len = std::hypot(out.material.normal[k * 3], out.material.normal[k * 3 + 1], out.material.normal[k * 3 + 2]);
        EXPECT_NEAR(len, 1.0, 1e-6);
    }
}

// ---- Look files -------------------------------------------------------------------------------------------------

class LayerFiles : public ::testing::Test {
  protected:
    // One MasonTex renderer is shared by every test of this suite and released after the last one.
    static void SetUpTestSuite() { renderer_ = std::make_unique<Renderer>(testsupport::plugin_path("masontex")); }
    static void TearDownTestSuite() { renderer_.reset(); }
    // Wraps one entry in a MasonTex look file and parses it against the shared renderer's
    // parameters.
    static std::vector<Look> parse(const std::string& entry) {
        return parse_looks(R"({"plugin": "MasonTex", "presets": [)" + entry + "]}", "t.json", renderer_->info(),
                           renderer_->default_params());
    }
    static std::unique_ptr<Renderer> renderer_;
};
std::unique_ptr<Renderer> LayerFiles::renderer_;

TEST_F(LayerFiles, BadLayersAreRefusedNamingTheLayer) {
    // Each body must be refused with a LookError that contains this message.
    const std::pair<const char*, const char*> cases[] = {
        {R"("layers": {})", "\"layers\" must be a list"},
        {R"("layers": [{"blend": "mix"}])", "layer 1: has no \"plugin\""},
        {R"("layers": [{"plugin": "vaportex", "blend": "burn"}])", "\"blend\" must be one of"},
        {R"("layers": [{"plugin": "vaportex", "opacity": 1.5}])", "\"opacity\" must be 0 to 1"},
        {R"("layers": [{"plugin": "vaportex", "mask": 1}])", "is not an earlier layer"},
        {R"("layers": [{"plugin": "vaportex", "mask": "nothing"}])", "is not an earlier layer"},
        {R"("layers": [{"plugin": "vaportex", "levels": [0.5, 0.5, 1]}])", "\"levels\" must be"},
        {R"("layers": [{"plugin": "vaportex", "scale": [0, 1]}])", "\"scale\" must not be 0"},
        {R"("layers": [{"plugin": "vaportex", "to": "normal"}])", "\"to\" must be"},
        {R"("layers": [{"plugin": "vaportex", "colour": 1}])", "layer 1: unknown key \"colour\""},
        {R"("layers": [{"name": "a", "plugin": "vaportex"}, {"name": "A", "plugin": "vaportex"}])", "two layers are named"},
        {R"("aa": 0)", "\"aa\" must be a whole number from 1 to 8"},
        {R"("aa": 2.5)", "\"aa\" must be a whole number"},
        {R"("tileable": "yes")", "\"tileable\" must be true or false"},
        {R"("roughness": 2)", "\"roughness\" must lie from 0 to 1"},
        {R"("roughness-from": "height")", "needs \"roughness\""},
        {R"("roughness": [0, 1], "roughness-from": 3)", "is not an earlier layer"},
    };
    for (const auto& [body, message] : cases) {
        SCOPED_TRACE(body);
        try {
            // Every case is named x, so each error must also name entry "x".
            parse(std::string(R"({"name": "x", )") + body + "}");
            ADD_FAILURE() << "accepted";
        } catch (const LookError& e) {
            EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find("entry \"x\""), std::string::npos) << e.what();
        }
    }
}

// A layered look written out reads back to the same text; a look without layers is written as before.
TEST_F(LayerFiles, LayeredLooksRoundTrip) {
    // Sets every layer key together, so the round trip checks each one.
    const std::string entry = R"({"name": "x", "aa": 3, "tileable": true, "roughness": [0.2, 0.9], "roughness-from": "g",
        "layers": [{"name": "g", "plugin": "vaportex", "params": {"Seed": 3}, "ramp": "0:#000000,1:#ffffff",
                    "value-range": [0.3, 0.7], "levels": [0.1, 0.9, 2], "region": [0, 0, 1, 1], "scale": [2, 3],
                    "offset": [1, -1], "z": 0.5, "blend": "overlay", "opacity": 0.25, "mask": 0, "mask-invert": true,
                    "to": "colour"}]})";
    const std::vector<Look> looks = parse(entry);
    ASSERT_EQ(looks.size(), 1u);
    ASSERT_EQ(looks[0].layers.size(), 1u);
    // roughness-from names the layer g, which becomes index 1 because index 0 is the base.
    EXPECT_EQ(looks[0].roughness->from, 1);
    const Json written = look_json(looks[0], renderer_->info(), renderer_->default_params());
    const std::vector<Look> again = parse(written.dump());
    // Writing, reading and writing again must give the same JSON.
    EXPECT_EQ(look_json(again[0], renderer_->info(), renderer_->default_params()), written);
    EXPECT_EQ(written["layers"][0]["blend"], "overlay");
    EXPECT_EQ(written["layers"][0]["to"], "colour");

    const Json plain = look_json(parse(R"({"name": "y", "params": {"Tiles X": 3}})")[0], renderer_->info(),
                                 renderer_->default_params());
    // A look without layers is written with only its name, its sub-type and the parameters it
    // changes.
    EXPECT_EQ(plain, Json::parse(R"({"name": "y", "subtype": "Shift", "params": {"Tiles X": 3}})"));
}

// A layer's parameters are read against its own plug-in when the look is rendered.
TEST_F(LayerFiles, LayerParametersAreCheckedAgainstTheirPlugin) {
    // Tiles X belongs to MasonTex; parsing accepts it, and only rendering checks it against
    // VaporTex.
    const std::vector<Look> looks = parse(R"({"name": "x", "layers": [{"plugin": "vaportex", "params": {"Tiles X": 2}}]})");
    RenderSetting setting;
    setting.width = setting.height = 8;
    setting.params = renderer_->default_params();
    setting.apply(looks[0]);
    LayerPlugins plugins = in_process_plugins();
    try {
        render_look(*renderer_, setting, plugins);
        ADD_FAILURE() << "rendered";
    } catch (const LookError& e) {
        EXPECT_NE(std::string(e.what()).find("unknown parameter \"Tiles X\" for \"VaporTex\""), std::string::npos)
            << e.what();
        // The error names both the look and the position of the layer within it.
        EXPECT_NE(std::string(e.what()).find("x, layer 1"), std::string::npos) << e.what();
    }
}

// ---- Anti-aliasing by the host ----------------------------------------------------------------------------------

RenderRequest small_request(int threads) {
    RenderRequest r;
    r.width = 40;
    r.height = 24;
    r.threads = threads;
    // Normals are derived from height in these plain renders.
    r.normal_from = NormalSource::Height;
    return r;
}

// N = 1 is the plain render; N x N is the mean of the N-times larger render's blocks, whatever the threads.
TEST(Supersample, IsTheMeanOfTheLargerRenderAndIndependentOfThreads) {
    for (const char* name : kPlugins) {
        SCOPED_TRACE(name);
        Renderer renderer(testsupport::plugin_path(name));
        const RenderRequest plain = small_request(1);
        // At level 1 the host's supersampling must equal the plug-in's own render exactly.
        EXPECT_EQ(render_supersampled(renderer.engine(), plain, 1).value, renderer.render(plain).value);
        for (int n : {2, 3}) {
            RenderRequest big = plain;
            big.width *= n;
            big.height *= n;
            const RenderResult large = renderer.render(big);
            const RenderResult one = render_supersampled(renderer.engine(), plain, n);
            // The same request at 4 threads must give a result bit-identical to the one at 1
            // thread.
            const RenderResult many = render_supersampled(renderer.engine(), small_request(4), n);
            ASSERT_EQ(one.value.size(), static_cast<std::size_t>(plain.width * plain.height));
            EXPECT_EQ(one.value, many.value);
            ASSERT_EQ(one.normal.size(), many.normal.size());
            for (int j = 0; j < plain.height; ++j)
                for (int i = 0; i < plain.width; ++i) {
                    double sum = 0.0;
                    for (int b = 0; b < n; ++b)
                        for (int a = 0; a < n; ++a)
                            sum += large.value[static_cast<std::size_t>((j * n + b) * big.width + i * n + a)];
                    // Each output pixel is exactly the float mean of its n x n block in the
                    // n-times larger render.
                    ASSERT_EQ(one.value[static_cast<std::size_t>(j * plain.width + i)], static_cast<float>(sum / (n * n)))
                        << i << "," << j;
                }
        }
    }
}

// A crop window of a supersampled render holds exactly those pixels of the whole one.
TEST(Supersample, CropTilesAreWindowsOfTheWholeImage) {
    Renderer renderer(testsupport::plugin_path("loomtex"));
    RenderRequest whole = small_request(2);
    whole.params = renderer.default_params();
    const RenderResult full = render_supersampled(renderer.engine(), whole, 3);
    // Tests the whole image, an inner window and the single last pixel.
    for (const Window w : {Window{0, 0, 40, 24}, Window{7, 5, 13, 11}, Window{39, 23, 1, 1}}) {
        RenderRequest tile = whole;
        tile.crop = w;
        const RenderResult part = render_supersampled(renderer.engine(), tile, 3);
        for (int j = 0; j < w.height; ++j)
            for (int i = 0; i < w.width; ++i)
                ASSERT_EQ(part.value[static_cast<std::size_t>(j * w.width + i)],
                          full.value[static_cast<std::size_t>((w.y + j) * whole.width + w.x + i)]);
    }
}

TEST(Supersample, RefusesLevelsOutOfRange) {
    Renderer renderer(testsupport::plugin_path("vaportex"));
    // Level 0, a negative level and one level above the maximum must all be refused.
    for (int n : {0, -1, kMaxSupersampling + 1})
        EXPECT_THROW(render_supersampled(renderer.engine(), small_request(1), n), RenderError);
    RenderRequest huge = small_request(1);
    // A full width of kMaxTiledSide is refused at level 2 even with a 4 x 4 crop.
    huge.width = kMaxTiledSide;
    huge.crop = Window{0, 0, 4, 4};
    EXPECT_THROW(render_supersampled(renderer.engine(), huge, 2), RenderError);
}

// The measures themselves, on images made to show what each measures.
TEST(MaterialStats, MeasuresFindFlatColourAndSeams) {
    // 4 x 4: a ramp across x that wraps (0 ... 30 then back to 0 is a seam of 30 against steps of 10).
    std::vector<int> ramp;
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i) ramp.insert(ramp.end(), {10 * i, 0, 0});
    const auto r = seam_ratios(ramp, 4, 4);
    // The wrap step of 30 against steps of 10 gives an x seam ratio of 3; the y ratio is near 0
    // because the rows match.
    EXPECT_NEAR(r[0], 3.0, 1e-6);
    EXPECT_LT(r[1], 1e-6);
    // Four colours, four pixels each, so the commonest holds 4 of 16.
    EXPECT_DOUBLE_EQ(commonest_colour_share(ramp), 0.25);
    std::vector<int> flat(48, 7);
    EXPECT_DOUBLE_EQ(commonest_colour_share(flat), 1.0);
    EXPECT_DOUBLE_EQ(mean_level_difference(ramp, ramp), 0.0);
    // 48 ints make 16 pixels; every level differs by 9 - 7 = 2.
    EXPECT_DOUBLE_EQ(mean_level_difference(flat, std::vector<int>(48, 9)), 2.0);
    MaterialImages m;
    m.width = m.height = 1;
    m.base_colour = {0.0f, 0.5f, 1.0f};
    // Linear 0.5 becomes 188 in 8-bit sRGB, while 0 and 1 stay at the ends.
    EXPECT_EQ(base_colour_srgb8(m), (std::vector<int>{0, 188, 255}));
}

// ---- The shipped presets as materials -------------------------------------------------------------------------

// Every preset of every plug-in: anti-aliased by the host, its tiling stated, no exact base colour on more than
// 15 % of the pixels, and, when it says it tiles, no seam where its copies meet.
TEST(Presets, EveryPresetReadsAsAMaterial) {
    // Large enough for the share and seam measures to mean something, yet quick across all
    // presets.
    constexpr int kSize = 128;
    int count = 0;
    for (const char* name : kPlugins) {
        Renderer renderer(testsupport::plugin_path(name));
        const std::vector<Look> presets =
            plugin_presets(renderer.path(), renderer.info(), renderer.default_params());
        LayerPlugins plugins = in_process_plugins();
        for (const Look& look : presets) {
            SCOPED_TRACE(std::string(name) + ": " + look.name);
            ++count;
            ASSERT_TRUE(look.aa.has_value());
            EXPECT_GE(*look.aa, 2);
            ASSERT_TRUE(look.tileable.has_value());
            if (!*look.tileable) {
                // A look marked as not tileable must say in its tiling text why.
                EXPECT_FALSE(look.tiling.empty()) << "a look that cannot tile says why";
            }
            RenderSetting setting;
            setting.params = renderer.default_params();
            setting.apply(look);
            setting.width = setting.height = kSize;
            // Layered presets go through the same in-process plug-ins as their layers.
            const MaterialImages m = render_look_material(renderer, setting, plugins);
            const std::vector<int> px = base_colour_srgb8(m);
            EXPECT_LE(commonest_colour_share(px), 0.15) << "one exact colour on too many pixels";
            const bool constant_roughness = std::all_of(m.roughness.begin(), m.roughness.end(),
                                                        [&](float r) { return r == m.roughness[0]; });
            // Passes when there is no roughness, or a constant range, or the roughness actually
            // varies.
            EXPECT_TRUE(!look.roughness || look.roughness->lo == look.roughness->hi || !constant_roughness);
            if (*look.tileable) {
                const auto [x, y] = seam_ratios(px, kSize, kSize);
                EXPECT_LT(x, 2.0) << "a seam between copies side by side";
                EXPECT_LT(y, 2.0) << "a seam between copies one above the other";
            }
        }
    }
    // Guards against a preset loader that silently finds few or no presets.
    EXPECT_GE(count, 20);
}

// The seam measure finds a seam: the default clouds, whose noise does not wrap, against the same with wraps on.
TEST(Presets, TheSeamMeasureSeesASeam) {
    Renderer renderer(testsupport::plugin_path("vaportex"));
    LayerPlugins plugins = in_process_plugins();
    RenderSetting setting;
    setting.params = renderer.default_params();
    // A ramp is set so the base colour shows the noise; the clouds' default noise does not wrap.
    setting.value.ramp = Ramp::parse("sky");
    setting.width = setting.height = 128;
    const auto plain = seam_ratios(base_colour_srgb8(render_look_material(renderer, setting, plugins)), 128, 128);
    // The same render with every wrap turned on.
    setting.tileable = true;
    const auto wrapped = seam_ratios(base_colour_srgb8(render_look_material(renderer, setting, plugins)), 128, 128);
    // A ratio above 4 without wraps and below 2 with them shows that the measure can tell the two
    // apart.
    EXPECT_GT(std::max(plain[0], plain[1]), 4.0);
    EXPECT_LT(std::max(wrapped[0], wrapped[1]), 2.0);
}

// A layered look's material: the same for any thread count, and a crop tile is a window of the whole.
TEST(Presets, LayeredLooksAreTheSameForAnyThreadsAndCrop) {
    Renderer renderer(testsupport::plugin_path("masontex"));
    const std::vector<Look> presets = plugin_presets(renderer.path(), renderer.info(), renderer.default_params());
    // The test needs a layered preset; the assertion after this stops it if red brick has no
    // layers.
    const Look* look = find_look(presets, "red brick");
    ASSERT_NE(look, nullptr);
    ASSERT_FALSE(look->layers.empty());
    LayerPlugins plugins = in_process_plugins();
    RenderSetting setting;
    setting.params = renderer.default_params();
    setting.apply(*look);
    setting.width = 48;
    setting.height = 40;
    setting.threads = 1;
    const LookImages one = render_look(renderer, setting, plugins);
    setting.threads = 4;
    const LookImages four = render_look(renderer, setting, plugins);
    // Thread count must not change any byte of the colour or the normal.
    EXPECT_EQ(one.material.base_colour, four.material.base_colour);
    EXPECT_EQ(one.material.normal, four.material.normal);
    // A window of 17 x 12 at (5, 9) fits inside the 48 x 40 image.
    const Window w{5, 9, 17, 12};
    setting.crop = w;
    const LookImages tile = render_look(renderer, setting, plugins);
    ASSERT_EQ(tile.material.width, w.width);
    for (int j = 0; j < w.height; ++j)
        for (int i = 0; i < w.width; ++i) {
            const std::size_t t = static_cast<std::size_t>(j * w.width + i);
            // The index of the same pixel in the whole image.
            const std::size_t f = static_cast<std::size_t>((w.y + j) * setting.width + w.x + i);
            ASSERT_EQ(tile.material.height_map[t], one.material.height_map[f]);
            ASSERT_EQ(tile.material.normal[t * 3], one.material.normal[f * 3]);
            ASSERT_EQ(tile.material.base_colour[t * 3 + 2], one.material.base_colour[f * 3 + 2]);
        }
}

}  // namespace
