// What the live preview server takes from a request, without any HTTP: the render query read against the five
// plug-ins (every refusal and its message, what a good query sets), the names the server answers under, and the
// senders it refuses.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <deque>

#include "host/serve/address.h"
#include "host/serve/query.h"
#include "host/serve/sender_policy.h"
#include "host/serve/value_stats.h"
#include "tests/support/plugin_test_support.h"

namespace {

using texhost::serve::QueryParams;

// What the server caches a render under: the key of the request the query makes.
std::string key(const texhost::serve::RenderQuery& q) { return texhost::render_key(q.setting.request()); }

using texhost::serve::RenderQuery;

// The built plug-ins as the server offers them, and its limits in these tests.
class ServeQuery : public ::testing::Test {
  protected:
    // Opens the five built plug-ins once for the suite, in file-name order, so index 0 is
    // graintex, 2 masontex and 4 veintex. Each entry also reads the plug-in's shipped presets from
    // beside its file; the preset and layer tests rely on these.
    static void SetUpTestSuite() {
        for (const char* name : {"graintex", "loomtex", "masontex", "vaportex", "veintex"}) {
            // A deque keeps each Plugin in place as more are pushed, so the reference taken on the
            // next line stays valid while the loop continues.
            loaded_.push_back(testsupport::open_plugin(name));
            const texhost::Plugin& plugin = loaded_.back();
            plugins_.push_back({name, std::make_shared<const texhost::PluginInfo>(plugin.info()),
                                plugin.default_params(), texhost::plugin_presets(plugin.path(), plugin.info(), plugin.default_params())});
        }
    }
    // The query data goes first, then the loaded plug-ins it was read from.
    static void TearDownTestSuite() {
        plugins_.clear();
        loaded_.clear();
    }

    static RenderQuery parse(const QueryParams& query) {
        // The limits for these tests are sides up to 128 pixels, "OSA" up to 4, and 32 pixels when
        // no size is given. The refusal messages below quote these numbers.
        return texhost::serve::parse_render_query(query, plugins_, texhost::serve::QueryLimits{128, 4, 32});
    }

    // The message of the refusal, "" when the query is taken.
    static std::string refusal(const QueryParams& query) {
        try {
            parse(query);
        } catch (const texhost::serve::RequestError& e) {
            // Every refusal must carry status 400; any other status fails the case even when the
            // message matches.
            EXPECT_EQ(e.status, 400);
            return e.what();
        }
        // An accepted query gives "", which the substring checks never match, so a query that
        // should be refused but is taken fails its case.
        return "";
    }

    static std::deque<texhost::Plugin> loaded_;
    static std::vector<texhost::serve::QueryPlugin> plugins_;
};

std::deque<texhost::Plugin> ServeQuery::loaded_;
std::vector<texhost::serve::QueryPlugin> ServeQuery::plugins_;

TEST_F(ServeQuery, RefusesWhatThePluginOrTheServerCannotTake) {
    struct Case {
        QueryParams query;
        // Only part of the refusal needs to be given, since the loop looks for it anywhere in the
        // message. Some cases fail on length before anything is parsed: a 65-character sub-type is
        // one over 64, and a 300-character region is over the region's 256.
        const char* message;
    };
    // Seventy characters, six over kMaxQueryValue, so the value is refused as too long rather than
    // cut and read.
    const std::string long_value(70, '1');
    // A plug-in is matched only by its exact file name: a path, a ".so" ending or another case is
    // unknown. Sizes the reader cannot read (0, -5, "64x") are a "bad size". Sizes it reads but
    // the server bounds (129, or 64x4096 against 128) are "out of range". "OSA" is refused above 4
    // whatever the parameter's declared range. graintex's slots run 0 to 11, so p.12 names no
    // parameter.
    const Case cases[] = {
        // The plug-in: a name found in the folder, never a path.
        {{}, "no plug-in given"},
        {{{"plugin", "nosuch"}}, "unknown plug-in 'nosuch' (this server has: graintex, loomtex, masontex, vaportex, veintex)"},
        {{{"plugin", "../x"}}, "unknown plug-in '../x'"},
        {{{"plugin", "../plugins/vaportex"}}, "unknown plug-in '../plugins/vaportex'"},
        {{{"plugin", "/etc/passwd"}}, "unknown plug-in '/etc/passwd'"},
        {{{"plugin", "vaportex.so"}}, "unknown plug-in 'vaportex.so'"},
        {{{"plugin", "VAPORTEX"}}, "unknown plug-in 'VAPORTEX'"},
        {{{"plugin", "vaportex"}, {"plugin", "veintex"}}, "'plugin' is given more than once"},
        // Image size: bounded by the server (128 here).
        {{{"plugin", "vaportex"}, {"size", "129"}}, "image size 129 is out of range: each side 1 to 128 pixels on this server"},
        {{{"plugin", "vaportex"}, {"size", "64x4096"}}, "image size 64x4096 is out of range"},
        {{{"plugin", "vaportex"}, {"size", "0"}}, "bad size '0': each side must be 1 to"},
        {{{"plugin", "vaportex"}, {"size", "-5"}}, "bad size '-5'"},
        {{{"plugin", "vaportex"}, {"size", "99999999999999"}}, "bad size"},
        {{{"plugin", "vaportex"}, {"size", "abc"}}, "bad size 'abc'"},
        {{{"plugin", "vaportex"}, {"size", "64x"}}, "bad size"},
        {{{"plugin", "vaportex"}, {"size", "64x64x2"}}, "bad size"},
        // "OSA": bounded by the server (4 here), whatever the declared range says.
        {{{"plugin", "graintex"}, {"p.9", "5"}}, "\"OSA\" 5 is above this server's limit of 4"},
        {{{"plugin", "loomtex"}, {"p.9", "2147483647"}}, "\"OSA\" 2147483647 is above this server's limit of 4"},
        // Parameter values, by the slot's type code.
        {{{"plugin", "graintex"}, {"p.7", "abc"}}, "bad value 'abc' for \"Turbulance\": expected a number"},
        {{{"plugin", "graintex"}, {"p.0", "2.5"}}, "bad value '2.5' for \"Noise Depth\": expected a whole number"},
        {{{"plugin", "graintex"}, {"p.0", "99999999999"}}, "out of the 32-bit integer range"},
        {{{"plugin", "graintex"}, {"p.7", "1e39"}}, "out of the 32-bit float range"},
        {{{"plugin", "graintex"}, {"p.2", "maybe"}}, "a switch takes on, off, 1 or 0"},
        {{{"plugin", "graintex"}, {"p.7", ""}}, "expected a number"},
        {{{"plugin", "veintex"}, {"p.9", "1"}}, "is a spacer entry and takes no value"},
        {{{"plugin", "graintex"}, {"p.12", "1"}}, "'p.12' names no parameter of GrainTex (slots 0 to 11)"},
        {{{"plugin", "graintex"}, {"p.-1", "1"}}, "names no parameter"},
        {{{"plugin", "graintex"}, {"p.x", "1"}}, "names no parameter"},
        {{{"plugin", "graintex"}, {"p.7", long_value}}, "the value of \"Turbulance\" is too long"},
        // Sub-types: by name or index, only those the plug-in has.
        {{{"plugin", "graintex"}, {"subtype", "Knots"}}, "unknown sub-type 'Knots' for GrainTex (known: Bands, Rings, Vertical)"},
        {{{"plugin", "graintex"}, {"subtype", "3"}}, "sub-type 3 does not exist for GrainTex (0 to 2)"},
        {{{"plugin", "graintex"}, {"subtype", "-1"}}, "does not exist"},
        {{{"plugin", "vaportex"}, {"subtype", "1"}}, "sub-type 1 does not exist for VaporTex (it has none; use 0)"},
        {{{"plugin", "graintex"}, {"subtype", std::string(65, 'R')}}, "the subtype is too long"},
        // The rest of the query.
        {{{"plugin", "vaportex"}, {"kind", "depth"}}, "bad kind 'depth' (value, normal, colour, height or roughness)"},
        {{{"plugin", "vaportex"}, {"format", "jpg"}}, "bad format 'jpg' (png or exr)"},
        {{{"plugin", "vaportex"}, {"download", "yes"}}, "bad download 'yes'"},
        {{{"plugin", "vaportex"}, {"colour", "red"}}, "unknown query parameter 'colour'"},
        // The view, read as `texhost render` reads --region, --z and --normal-y-down.
        {{{"plugin", "vaportex"}, {"region", "0,0,1"}}, "bad region '0,0,1' (expected X0,Y0,X1,Y1, four finite numbers)"},
        {{{"plugin", "vaportex"}, {"region", "0,0,nan,1"}}, "bad region"},
        {{{"plugin", "vaportex"}, {"region", "1,0,1,2"}}, "bad region '1,0,1,2': it is empty (X0 = X1 or Y0 = Y1)"},
        {{{"plugin", "vaportex"}, {"region", "-1e308,0,1e308,1"}}, "too large"},
        {{{"plugin", "vaportex"}, {"region", std::string(300, '1')}}, "the region is too long"},
        {{{"plugin", "vaportex"}, {"z", "inf"}}, "bad z 'inf' (a finite number)"},
        {{{"plugin", "vaportex"}, {"z", "1e39"}}, "bad z '1e39': out of the 32-bit float range"},
        {{{"plugin", "vaportex"}, {"normal-y-down", "yes"}}, "bad normal-y-down 'yes' (0 or 1)"},
    };
    // Each case is checked as a substring; on failure the expected text and the message actually
    // returned are both printed.
    for (const Case& c : cases) {
        const std::string message = refusal(c.query);
        EXPECT_NE(message.find(c.message), std::string::npos) << c.message << "\ngot: " << message;
    }
}

TEST_F(ServeQuery, QuotesOfTheQueryAreShortenedAndShowControlCharactersEscaped) {
    // A 300-character name followed by a newline and an escape is quoted as its first 64
    // characters plus "...". The control characters fall past the cut and do not appear, and the
    // full list of known names still follows.
    EXPECT_EQ(refusal({{"plugin", std::string(300, 'a') + "\n\x1b"}}),
              "unknown plug-in '" + std::string(64, 'a') + "...' (this server has: graintex, loomtex, masontex, "
              "vaportex, veintex)");
    // Control characters, a NUL included, are shown as \xNN: none cuts the message short or reaches a terminal.
    const std::pair<QueryParams, std::string> cases[] = {
        {{{"plugin", "x\ny\x1b"}}, "unknown plug-in 'x\\x0ay\\x1b'"},
        {{{"plugin", "graintex"}, {"subtype", std::string(1, '\0')}},
         "unknown sub-type '\\x00' for GrainTex (known: Bands, Rings, Vertical)"},
        {{{"plugin", "graintex"}, {"subtype", std::string("a\0b", 3)}}, "unknown sub-type 'a\\x00b' for GrainTex"},
        {{{"plugin", "graintex"}, {"p.7", std::string("1\0", 2)}}, "bad value '1\\x00' for \"Turbulance\""},
    };
    // starts_with rather than equality, because the message may go on after the quoted text, for
    // example with the known sub-types.
    for (const auto& [query, message] : cases) EXPECT_TRUE(refusal(query).starts_with(message)) << refusal(query);
}

TEST_F(ServeQuery, ReadsWhatAGoodQuerySets) {
    // With only plugin= given, the query gets graintex (index 0), the test limits' default side of
    // 32, sub-type 0, the value image as PNG, and every slot equal to the plug-in's defaults.
    const RenderQuery defaults = parse({{"plugin", "graintex"}});
    EXPECT_EQ(defaults.plugin, 0u);
    EXPECT_EQ(defaults.setting.width, 32);
    EXPECT_EQ(defaults.setting.height, 32);
    EXPECT_EQ(defaults.setting.subtype, 0);
    EXPECT_EQ(defaults.kind, texhost::serve::ImageKind::Value);
    EXPECT_EQ(defaults.format, texhost::serve::ResponseFormat::Png);
    EXPECT_FALSE(defaults.download);
    ASSERT_EQ(defaults.setting.params.size(), plugins_[0].defaults.size());
    // memcmp compares the slots as raw bytes, so any changed bit in any slot fails, not only a
    // changed number.
    EXPECT_EQ(std::memcmp(defaults.setting.params.data(), plugins_[0].defaults.data(),
                          defaults.setting.params.size() * sizeof(ParamSlot)), 0);

    // masontex is index 2. Its sub-type is given by name and read as index 1, and "on" sets the
    // switch in slot 4 to 1.
    const RenderQuery q = parse({{"plugin", "masontex"}, {"subtype", "tile"}, {"size", "16x8"}, {"p.10", "50"},
                                 {"p.8", "0.9"}, {"p.4", "on"}, {"kind", "normal"}, {"format", "exr"},
                                 {"download", "1"}});
    EXPECT_EQ(q.plugin, 2u);
    EXPECT_EQ(q.setting.subtype, 1);
    EXPECT_EQ(q.setting.width, 16);
    EXPECT_EQ(q.setting.height, 8);
    EXPECT_EQ(q.setting.params[10].i, 50);
    EXPECT_EQ(q.setting.params[8].f, 0.9f);
    EXPECT_EQ(q.setting.params[4].i, 1);
    // The map reads the keys in sorted order, p.10 before p.4 and p.8, so slot 10 is noted first.
    // The sort in parse_render_query is what gives ascending order.
    EXPECT_EQ(q.out_of_range, (std::vector<int>{8, 10}));  // "Bevel width" 0 to 0.45, "Tiles X" 1 to 20
    EXPECT_EQ(q.kind, texhost::serve::ImageKind::Normal);
    EXPECT_EQ(q.format, texhost::serve::ResponseFormat::Exr);
    EXPECT_TRUE(q.download);

    const RenderQuery view = parse({{"plugin", "vaportex"}, {"region", "-0.5,-0.25,0.5,0.75"}, {"z", "0.3"},
                                    {"normal-y-down", "1"}});
    // The region's four corners are stored exactly as given, in X0, Y0, X1, Y1 order.
    EXPECT_EQ(view.setting.region.x0, -0.5);
    EXPECT_EQ(view.setting.region.y0, -0.25);
    EXPECT_EQ(view.setting.region.x1, 0.5);
    EXPECT_EQ(view.setting.region.y1, 0.75);
    EXPECT_EQ(view.setting.z, 0.3f);
    // y_down is set only by normal-y-down=1; the defaults on the next line leave it off.
    EXPECT_TRUE(view.setting.normal_map.y_down);
    EXPECT_FALSE(defaults.setting.normal_map.y_down);
    EXPECT_EQ(defaults.setting.z, 0.0f);
    // z and the region change the pixels; green-down only their encoding.
    EXPECT_NE(key(parse({{"plugin", "graintex"}, {"z", "0.01"}})), key(defaults));
    EXPECT_NE(key(parse({{"plugin", "graintex"}, {"region", "-1,-1,1,0.5"}})), key(defaults));
    EXPECT_EQ(key(parse({{"plugin", "graintex"}, {"normal-y-down", "1"}})), key(defaults));

    // The key tells the pixels apart: what the image shows changes it, how it is sent does not.
    EXPECT_EQ(key(parse({{"plugin", "graintex"}, {"kind", "normal"}, {"download", "1"}})), key(defaults));
    EXPECT_NE(key(parse({{"plugin", "graintex"}, {"p.7", "5.5"}})), key(defaults));
    EXPECT_NE(key(parse({{"plugin", "graintex"}, {"subtype", "1"}})), key(defaults));
    // A side shorter by one pixel (32x31) is enough to change the key.
    EXPECT_NE(key(parse({{"plugin", "graintex"}, {"size", "32x31"}})), key(defaults));
}

// A preset is the starting point, whatever the order of the keys; ramp, range, normal source and strength are read
// with the command line's readers.
TEST_F(ServeQuery, PresetRampAndNormalSource) {
    // masontex, whose shipped presets were loaded in SetUpTestSuite.
    const texhost::serve::QueryPlugin& mason = plugins_[2];
    // The lookup here uses "red brick" and the query below uses "Red Brick"; both must find the
    // same preset.
    const texhost::Look* brick = texhost::find_look(mason.presets, "red brick");
    ASSERT_NE(brick, nullptr) << "the shipped presets are found beside the plug-ins";
    // Neither plugin= nor preset= comes first in the list, and the result still comes out as if
    // the preset were applied before p.10.
    const RenderQuery q = parse({{"p.10", "2"}, {"plugin", "masontex"}, {"preset", "Red Brick"}});
    EXPECT_EQ(q.setting.subtype, brick->subtype);
    // Slot 11 is not named in the query, so it keeps the preset's value.
    EXPECT_EQ(q.setting.params[11].i, brick->params[11].i) << "the preset's Tiles Y";
    EXPECT_EQ(q.setting.params[10].i, 2) << "p.10 changes the preset, though it comes first";
    ASSERT_TRUE(q.setting.value.ramp.has_value());
    EXPECT_EQ(q.setting.value.ramp->text(), brick->ramp->text());
    // The normal source comes from the preset, since the query does not give one.
    EXPECT_EQ(q.setting.normal_from, texhost::NormalSource::Height);

    const RenderQuery plain = parse({{"plugin", "vaportex"}, {"ramp", "0:#000000, 1:ffffff"}, {"range", "-1,2"},
                                     {"normal_from", "Analytic"}, {"strength", "3"}});
    ASSERT_TRUE(plain.setting.value.ramp.has_value());
    // The ramp comes back normalised: the space after the comma is dropped and "ffffff" gains its
    // "#".
    EXPECT_EQ(plain.setting.value.ramp->text(), "0:#000000,1:#ffffff");
    EXPECT_EQ(plain.setting.value.lo, -1.0);
    EXPECT_EQ(plain.setting.value.hi, 2.0);
    EXPECT_EQ(plain.setting.normal_from, texhost::NormalSource::Analytic);
    EXPECT_EQ(plain.setting.normal_map.strength, 3.0);
    // The older spellings above are read as the one spelling each setting has.
    const RenderQuery spelled = parse({{"plugin", "vaportex"}, {"ramp", "0:#000000, 1:ffffff"}, {"value-range", "-1,2"},
                                       {"normal-from", "Analytic"}, {"normal-strength", "3"}});
    // The same request key as the other spellings, so both queries name the same render.
    EXPECT_EQ(key(spelled), key(plain));
    EXPECT_EQ(spelled.setting.value.lo, -1.0);
    EXPECT_EQ(spelled.setting.normal_map.strength, 3.0);
    // The refusal names value-range, the setting's own key, whichever of the two spellings is the
    // alias.
    EXPECT_EQ(refusal({{"plugin", "vaportex"}, {"range", "0,1"}, {"value-range", "0,2"}}),
              "'value-range' is given more than once");
    EXPECT_NE(key(plain), key(parse({{"plugin", "vaportex"}}))) << "the normal source changes the render";
    // ramp=none is read after the preset and removes the preset's ramp.
    EXPECT_FALSE(parse({{"plugin", "masontex"}, {"preset", "red brick"}, {"ramp", "none"}}).setting.value.ramp.has_value());

    // The preset name is quoted with the plug-in's display name.
    EXPECT_EQ(refusal({{"plugin", "masontex"}, {"preset", "plaid"}}), "no preset 'plaid' for MasonTex");
    EXPECT_EQ(refusal({{"plugin", "masontex"}, {"normal_from", "slope"}}), "bad normal_from 'slope' (height or analytic)");
    EXPECT_NE(refusal({{"plugin", "masontex"}, {"ramp", "0:#000000"}}).find("at least two stops"), std::string::npos);
    // 2000 characters is over the ramp bound of 1024, so the ramp is refused without being read.
    EXPECT_EQ(refusal({{"plugin", "masontex"}, {"ramp", std::string(2000, 'a')}}), "the ramp is too long");
    // Equal ends give no range, so "1,1" is refused.
    EXPECT_EQ(refusal({{"plugin", "masontex"}, {"range", "1,1"}}), "bad range '1,1' (expected LO,HI, two different finite numbers)");
    EXPECT_EQ(refusal({{"plugin", "masontex"}, {"strength", "x"}}), "bad strength 'x' (a finite number)");
}

// layers=JSON: a look file's "layers" list, read by the look parser and checked against the served plug-ins, with
// bounds on how many and how long; each fault a 400 naming the layer.
TEST_F(ServeQuery, RefusesLayersThatTheServedPluginsCannotTake) {
    struct Case {
        std::string layers;
        const char* message;
    };
    // Nine short layers, one over kMaxQueryLayers; the text stays well under 4096 bytes, so only
    // the count can fail.
    const std::string nine = [] {
        std::string list = "[";
        for (int k = 0; k < 9; ++k) list += std::string(k ? "," : "") + R"({"plugin": "vaportex"})";
        return list + "]";
    }();
    // The layer name alone, 4100 characters, takes the text over 4096 bytes.
    const std::string too_long = R"([{"plugin": "vaportex", "name": ")" + std::string(4100, 'n') + R"("}])";
    // Every case runs under masontex and is compared as a prefix. Faults found while reading the
    // text read "bad layers: layer N: ...". Faults found against a plug-in (sub-type, parameters,
    // "OSA") add its file name: "layer 1 (graintex): ...". The over-long text is refused before
    // parsing, without "bad layers:". A mask must name an earlier layer, with 0 as the base, so
    // layer 1 cannot use mask 1. A layer named "base" clashes with the base's own name.
    const Case cases[] = {
        // The text: JSON, a list of layer objects, of bounded length and number.
        {"", "bad layers: not valid JSON"},
        {"[{\"plugin\": \"vaportex\"}", "bad layers: not valid JSON"},
        {R"({"plugin": "vaportex"})", "bad layers: \"layers\" must be a list of layer objects"},
        {"[1]", "bad layers: layer 1: is not an object"},
        {R"([{"plugin": "vaportex", "opacity": 0.5, "opacity": 0.6}])", "bad layers: the key \"opacity\" is given twice"},
        {nine, "bad layers: 9 layers; at most 8 on this server"},
        {too_long, "the layers are too long (at most 4096 bytes)"},
        // Each layer's plug-in: one this server serves, by file or display name, never a path.
        {"[{}]", "bad layers: layer 1: has no \"plugin\""},
        {R"([{"plugin": "nosuch"}])",
         "bad layers: layer 1: unknown plug-in 'nosuch' (this server has: graintex, loomtex, masontex, vaportex, veintex)"},
        {R"([{"plugin": "vaportex"}, {"plugin": "../plugins/vaportex"}])", "bad layers: layer 2: unknown plug-in '../plugins/vaportex'"},
        {R"([{"plugin": "/abs/vaportex.so"}])", "bad layers: layer 1: unknown plug-in '/abs/vaportex.so'"},
        {R"([{"plugin": "vaportex.so"}])", "bad layers: layer 1: unknown plug-in 'vaportex.so'"},
        // Its sub-type and parameters, read against that plug-in.
        {R"([{"plugin": "graintex", "subtype": "Knots"}])", "bad layers: layer 1 (graintex): unknown sub-type 'Knots'"},
        {R"([{"plugin": "vaportex", "subtype": 1}])", "bad layers: layer 1 (vaportex): sub-type 1 is not one of \"VaporTex\"'s sub-types"},
        {R"([{"plugin": "vaportex", "params": {"Tiles X": 2}}])", "bad layers: layer 1 (vaportex): "},
        {R"([{"plugin": "masontex", "params": {"Tiles X": 2.5}}])", "bad layers: layer 1 (masontex): "},
        {R"([{"plugin": "vaportex", "params": [1]}])", "bad layers: layer 1: \"params\" must be an object"},
        {R"([{"plugin": "graintex", "params": {"OSA": 5}}])",
         "bad layers: layer 1 (graintex): \"OSA\" 5 is above this server's limit of 4"},
        // The rest of the layer, as a look file's.
        {R"([{"plugin": "vaportex", "blend": "dodge"}])", "bad layers: layer 1: \"blend\" must be one of mix, multiply"},
        {R"([{"plugin": "vaportex", "opacity": 1.5}])", "bad layers: layer 1: \"opacity\" must be 0 to 1"},
        {R"([{"plugin": "vaportex", "mask": 1}])", "bad layers: layer 1: \"mask\" 1 is not an earlier layer (0 is the base)"},
        {R"([{"plugin": "vaportex"}, {"plugin": "vaportex", "mask": 2}])", "bad layers: layer 2: \"mask\" 2 is not an earlier layer"},
        {R"([{"plugin": "vaportex", "mask": "grime"}])", "bad layers: layer 1: \"mask\" \"grime\" is not an earlier layer"},
        {R"([{"plugin": "vaportex", "mask": -1}])", "bad layers: layer 1: \"mask\" -1 is not an earlier layer"},
        {R"([{"plugin": "vaportex", "ramp": "0:#000000"}])", "bad layers: layer 1: "},
        {R"([{"plugin": "vaportex", "colour": "red"}])", "bad layers: layer 1: unknown key \"colour\""},
        {R"([{"plugin": "vaportex", "z": 1e300}])", "bad layers: layer 1: \"z\" is out of range"},
        {R"([{"plugin": "vaportex", "name": "base"}])", "bad layers: layer 1: two layers are named \"base\""},
    };
    for (const Case& c : cases) {
        const std::string message = refusal({{"plugin", "masontex"}, {"layers", c.layers}});
        // The first 80 characters of the layers text identify a failing case, since nine layers or
        // the long name would flood the output.
        EXPECT_TRUE(message.starts_with(c.message)) << c.layers.substr(0, 80) << "\nwant: " << c.message << "\ngot: " << message;
    }
    // layers is refused when repeated, like any other key, before its text is read.
    EXPECT_EQ(refusal({{"plugin", "masontex"}, {"layers", "[]"}, {"layers", "[]"}}), "'layers' is given more than once");
}

TEST_F(ServeQuery, LayersReplaceThePresetsAndKeepTheirSetting) {
    const texhost::serve::QueryPlugin& mason = plugins_[2];
    const texhost::Look* brick = texhost::find_look(mason.presets, "red brick");
    ASSERT_NE(brick, nullptr);
    // The preset needs at least two layers to show that layers= replaces all of them.
    ASSERT_GE(brick->layers.size(), 2u) << "a layered preset";
    ASSERT_TRUE(brick->roughness.has_value());

    // Without layers=, a preset's own layers; with it, the query's, in their order, with what each sets.
    EXPECT_EQ(parse({{"plugin", "masontex"}, {"preset", "red brick"}}).setting.layers.size(), brick->layers.size());
    EXPECT_TRUE(parse({{"plugin", "masontex"}}).setting.layers.empty());
    // "[]" removes the preset's layers while the rest of the preset stays.
    EXPECT_TRUE(parse({{"plugin", "masontex"}, {"preset", "red brick"}, {"layers", "[]"}}).setting.layers.empty());
    // The first layer names its plug-in by display name, "VaporTex". The second names it with
    // padding, " graintex ", and masks by "grime", the first layer's name.
    const RenderQuery q = parse({{"plugin", "masontex"}, {"preset", "red brick"}, {"layers", R"([
        {"name": "grime", "plugin": "VaporTex", "params": {"Noise Size": 0.5, "Seed": 3}, "blend": "multiply",
         "opacity": 0.25, "mask": "base", "mask-invert": true, "to": "colour", "ramp": "0:#000000,1:#ff0000",
         "value-range": [0.2, 0.8], "levels": [0.1, 0.9, 2], "scale": [2, 2], "offset": [0.5, 0], "z": 0.5},
        {"plugin": " graintex ", "subtype": "Rings", "blend": "height-max", "mask": "grime"}])"}});
    ASSERT_EQ(q.setting.layers.size(), 2u);
    const texhost::LookLayer& grime = q.setting.layers[0];
    EXPECT_EQ(grime.name, "grime");
    // Rewritten from the display name to the served file name.
    EXPECT_EQ(grime.plugin, "vaportex") << "named by the served file name";
    EXPECT_EQ(grime.blend, texhost::Blend::Multiply);
    EXPECT_EQ(grime.opacity, 0.25);
    // A mask of "base" resolves to 0.
    EXPECT_EQ(grime.mask, 0);
    EXPECT_TRUE(grime.mask_invert);
    EXPECT_EQ(grime.target, texhost::LayerTarget::Colour);
    ASSERT_TRUE(grime.ramp.has_value());
    EXPECT_EQ(grime.ramp->text(), "0:#000000,1:#ff0000");
    EXPECT_EQ(grime.value_range, (std::array<double, 2>{0.2, 0.8}));
    EXPECT_EQ(grime.levels, (std::array<double, 3>{0.1, 0.9, 2.0}));
    EXPECT_EQ(grime.scale, (std::array<double, 2>{2.0, 2.0}));
    EXPECT_EQ(grime.offset, (std::array<double, 2>{0.5, 0.0}));
    EXPECT_EQ(grime.z, 0.5f);
    EXPECT_EQ(grime.params["Seed"], 3);
    const texhost::LookLayer& rings = q.setting.layers[1];
    EXPECT_EQ(rings.plugin, "graintex");
    EXPECT_EQ(rings.blend, texhost::Blend::HeightMax);
    // Layers count from 1 after the base, so "grime", the first layer, is 1.
    EXPECT_EQ(rings.mask, 1) << "a mask by an earlier layer's name";
    // The rest of the preset stays: its base, and its roughness (red brick's from the composite height).
    EXPECT_EQ(q.setting.subtype, brick->subtype);
    EXPECT_EQ(q.setting.params[11].i, brick->params[11].i);
    ASSERT_TRUE(q.setting.roughness.has_value());
    // Two layers are given, so the preset's roughness source is not above the layer count and
    // stays as the preset has it.
    EXPECT_EQ(q.setting.roughness->from, brick->roughness->from);

    // A roughness taken from a layer the query's layers do not have follows the composite height.
    const texhost::serve::QueryPlugin& vein = plugins_[4];
    const texhost::Look* marble = texhost::find_look(vein.presets, "white marble");
    ASSERT_NE(marble, nullptr);
    ASSERT_TRUE(marble->roughness.has_value());
    ASSERT_EQ(marble->roughness->from, 1) << "white marble's roughness follows its first layer";
    const RenderQuery kept = parse({{"plugin", "veintex"}, {"preset", "white marble"}, {"layers", R"([{"plugin": "vaportex"}])"}});
    // from is 1 and one layer is given; 1 is not above 1, so it is kept.
    EXPECT_EQ(kept.setting.roughness->from, 1);
    const RenderQuery dropped = parse({{"plugin", "veintex"}, {"preset", "white marble"}, {"layers", "[]"}});
    // from is 1 and no layers are given; 1 is above 0, so it falls back to -1, the composite
    // height.
    EXPECT_EQ(dropped.setting.roughness->from, -1);

    // The layers the page sends for a preset (its "setting" in /api/plugins) are the preset's own.
    const texhost::Json setting = texhost::look_setting_json(*brick, *mason.info, mason.defaults);
    ASSERT_TRUE(setting.contains("layers"));
    // The preset's layers as the page JSON, dumped and sent back as layers=, must read as the same
    // layers.
    const RenderQuery sent = parse({{"plugin", "masontex"}, {"layers", setting["layers"].dump()}});
    ASSERT_EQ(sent.setting.layers.size(), brick->layers.size());
    // Compared through their JSON form, so every layer field counts, not only the count.
    EXPECT_EQ(texhost::look_layers_json(sent.setting.layers), texhost::look_layers_json(brick->layers));

    // A tileable preset's layers are sent with their wraps on, as rendering the preset turns them on.
    ASSERT_TRUE(brick->tileable.value_or(false));
    // Given a way to find each layer's plug-in, resolved as queries resolve it, look_setting_json
    // also fills in what the tileable preset turns on.
    const texhost::Json tiled = texhost::look_setting_json(*brick, *mason.info, mason.defaults, [](const std::string& name) {
        const texhost::serve::QueryPlugin* p = texhost::serve::find_layer_plugin(plugins_, name);
        return p ? p->info.get() : nullptr;
    });
    ASSERT_EQ(tiled["layers"].size(), brick->layers.size());
    for (std::size_t k = 0; k < brick->layers.size(); ++k) {
        // Both wraps are on in every layer, whatever the layer's plug-in.
        EXPECT_EQ(tiled["layers"][k]["params"]["Wrap X"], true) << k;
        EXPECT_EQ(tiled["layers"][k]["params"]["Wrap Y"], true) << k;
        // Removing the two wraps must leave exactly the layer sent without the resolver.
        texhost::Json without = tiled["layers"][k];
        without["params"].erase("Wrap X");
        without["params"].erase("Wrap Y");
        EXPECT_EQ(without, setting["layers"][k]) << "nothing else changes, layer " << k;
    }
}

TEST(ServeAddress, NamesOfThisMachine) {
    const std::pair<const char*, bool> cases[] = {
        {"127.0.0.1", true},  {"127.255.0.9", true}, {"localhost", true},   {"LOCALHOST", true},
        {"::1", true},        {"[::1]", true},       {"0.0.0.0", false},    {"::", false},
        {"10.0.0.1", false},  {"128.0.0.1", false},  {"example.com", false}, {"", false},
        {"127.0.0.1.nip.io", false},
    };
    for (const auto& [host, loopback] : cases) EXPECT_EQ(texhost::serve::is_loopback_host(host), loopback) << host;
}

TEST(ServeAddress, HostHeadersAServerOnThisMachineAnswers) {
    struct Case {
        const char* listen;
        const char* header;
        bool allowed;
    };
    const Case cases[] = {
        {"127.0.0.1", "127.0.0.1", true},     {"127.0.0.1", "localhost", true},  {"127.0.0.1", "LocalHost:1234", true},
        {"127.0.0.1", "[::1]:80", true},      {"127.0.0.1", "127.1.2.3", true},  {"127.0.0.1", "example.com", false},
        {"127.0.0.1", "192.168.1.10:8080", false}, {"127.0.0.1", "", false},     {"127.0.0.1", "[::2]", false},
        {"::1", "localhost.example.com", false},
        // Listening beyond this machine, the server answers any name it is reached under.
        {"0.0.0.0", "example.com", true},     {"192.168.1.10", "192.168.1.10:8080", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(texhost::serve::host_header_allowed(c.listen, c.header), c.allowed) << c.listen << " " << c.header;
}

TEST(ServeSender, RefusesOtherNamesAndOtherWebSites) {
    struct Case {
        const char* what;
        texhost::serve::SenderHeaders request;
        const char* listen;
        // The expected status: 0 when the request is let through, otherwise the refusal's status.
        int status;  // 0: let through
    };
    using O = std::optional<std::string>;
    const Case cases[] = {
        {"curl", {"GET", "/api/render", "127.0.0.1:8080", {}, "", "", ""}, "127.0.0.1", 0},
        {"the page's fetch", {"GET", "/api/plugins", "127.0.0.1:8080", {}, "same-origin", "cors", "empty"},
         "127.0.0.1", 0},
        {"the page's fetch with Origin",
         {"GET", "/api/render", "localhost:8080", O("http://localhost:8080"), "same-origin", "cors", "empty"},
         "127.0.0.1", 0},
        {"an address typed in", {"GET", "/", "127.0.0.1:8080", {}, "none", "navigate", "document"}, "127.0.0.1", 0},
        {"a link to the page from elsewhere", {"GET", "/", "127.0.0.1:8080", {}, "cross-site", "navigate", "document"},
         "127.0.0.1", 0},
        {"an <img> on another site", {"GET", "/api/render", "127.0.0.1:8080", {}, "cross-site", "no-cors", "image"},
         "127.0.0.1", 403},
        {"a link to an image from elsewhere",
         {"GET", "/api/render", "127.0.0.1:8080", {}, "cross-site", "navigate", "document"}, "127.0.0.1", 403},
        {"a script on another port",
         {"GET", "/api/plugins", "127.0.0.1:8080", O("http://127.0.0.1:3000"), "same-site", "cors", "empty"},
         "127.0.0.1", 403},
        {"an old browser on another site", {"GET", "/api/render", "127.0.0.1:8080", O("http://evil.com"), "", "", ""},
         "127.0.0.1", 403},
        {"a sandboxed frame", {"GET", "/api/render", "127.0.0.1:8080", O("null"), "", "", ""}, "127.0.0.1", 403},
        {"the page's script loaded elsewhere", {"GET", "/app.js", "127.0.0.1:8080", {}, "cross-site", "no-cors", "script"},
         "127.0.0.1", 403},
        {"DNS rebinding",
         {"GET", "/api/render", "evil.example:8080", O("http://evil.example:8080"), "same-origin", "cors", "empty"},
         "127.0.0.1", 403},
        {"any name when served beyond this machine",
         {"GET", "/api/render", "studio.lan:8080", O("http://studio.lan:8080"), "same-origin", "cors", "empty"},
         "0.0.0.0", 0},
        {"other sites when served beyond this machine",
         {"GET", "/api/render", "studio.lan:8080", O("http://evil.com"), "cross-site", "cors", "empty"}, "0.0.0.0", 403},
    };
    for (const Case& c : cases) {
        const std::optional<texhost::serve::SenderRefusal> refusal = texhost::serve::check_sender(c.request, c.listen);
        // Prints the case's description and, when there was a refusal, its message.
        EXPECT_EQ(refusal ? refusal->status : 0, c.status) << c.what << (refusal ? ": " + refusal->message : "");
    }
}

// The histogram's figures: the spread, the shares the range clips at each end (values at an end included), NaN and infinities apart, and the
// bins over the range widened to the values.
TEST(ValueStats, ClippedSharesAndBins) {
    // below, above and nan are shares of all values given; from and to are the bin span, the range
    // widened to the finite values.
    struct Case {
        std::vector<float> values;
        double lo, hi;
        double below, above, nan, from, to;
    };
    const float inf = INFINITY, nan = NAN;
    // In the first case, 0 and 1 sit at the ends, so each counts as a quarter clipped. In the
    // third, -1 is below (1 of 4), 2 and 3 are above (2 of 4), and the bins span -1 to 3. NaN and
    // infinity together make "nan" 0.5 and count in neither "below" nor "above". Two values at 0.5
    // with range 0.5 to 0.6 both sit at the low end, so "below" is 1.
    const std::vector<Case> cases = {
        {{0.0f, 0.25f, 0.5f, 1.0f}, 0.0, 1.0, 0.25, 0.25, 0.0, 0.0, 1.0},    // at the ends: clipped too
        {{0.1f, 0.25f, 0.5f, 0.9f}, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 1.0},      // all inside
        {{-1.0f, 0.5f, 2.0f, 3.0f}, 0.0, 1.0, 0.25, 0.5, 0.0, -1.0, 3.0},    // clipped on both sides
        {{-1.0f, 0.5f, 2.0f, 3.0f}, 1.0, 0.0, 0.25, 0.5, 0.0, -1.0, 3.0},    // an inverted range clips the same
        {{nan, inf, 0.5f, 0.5f}, 0.0, 1.0, 0.0, 0.0, 0.5, 0.0, 1.0},         // not counted in the bins
        {{0.5f, 0.5f}, 0.5, 0.6, 1.0, 0.0, 0.0, 0.5, 0.6},
    };
    for (const Case& c : cases) {
        const texhost::Json s = texhost::serve::value_stats(c.values.data(), c.values.size(), c.lo, c.hi);
        EXPECT_DOUBLE_EQ(s["below"].get<double>(), c.below);
        EXPECT_DOUBLE_EQ(s["above"].get<double>(), c.above);
        EXPECT_DOUBLE_EQ(s["nan"].get<double>(), c.nan);
        EXPECT_DOUBLE_EQ(s["from"].get<double>(), c.from);
        EXPECT_DOUBLE_EQ(s["to"].get<double>(), c.to);
        ASSERT_EQ(s["bins"].size(), static_cast<std::size_t>(texhost::serve::kValueStatsBins));
        std::size_t total = 0, finite = 0;
        for (const auto& b : s["bins"]) total += b.get<std::size_t>();
        for (float v : c.values) finite += std::isfinite(v);
        // The bins hold exactly the finite values; NaN and infinities are never binned.
        EXPECT_EQ(total, finite);
    }
    const std::vector<float> two = {0.0f, 1.0f};
    const texhost::Json s = texhost::serve::value_stats(two.data(), two.size(), 0.0, 1.0);
    // With values 0 and 1 over the range 0 to 1, the lowest value falls in the first bin and the
    // highest in the last.
    EXPECT_EQ(s["bins"][0], 1u);  // the lowest value in the first bin, the highest in the last
    EXPECT_EQ(s["bins"][texhost::serve::kValueStatsBins - 1], 1u);
    const std::vector<float> none = {nan};
    // With no finite value there is no minimum, and "min" is null.
    EXPECT_TRUE(texhost::serve::value_stats(none.data(), 1, 0.0, 1.0)["min"].is_null());
}

}  // namespace
