// What a plug-in's shipped file holds beside its presets: a description of every parameter and the gallery's
// variations, each checked against the descriptor; and the slots the host treats apart (bump and oversampling).
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "host/look/plugin_json.h"
#include "host/look/presets.h"
#include "host/plugin/plugin_host.h"
#include "tests/support/plugin_test_support.h"

namespace {

using texhost::LookError;
using texhost::ParamKind;
using texhost::Plugin;
using texhost::PluginData;

// Lower-case names that testsupport::plugin_path resolves to the shipped plug-ins; the description
// test loops over each.
const char* const kPlugins[] = {"loomtex", "masontex", "veintex", "graintex", "vaportex"};

// The slots every host part asks for, on the shipped plug-ins and on descriptors that lack them or type them
// otherwise.
TEST(PluginSlots, BumpAndOsaByNameAndKind) {
    // The expected bump and oversampling slots for one plug-in, with nullopt where it has none.
    struct Case {
        const char* plugin;
        std::optional<int> bump, osa;
    };
    // All five plug-ins have the bump switch at slot 3; only loomtex and graintex have the sample
    // count, at slot 9.
    const Case cases[] = {{"loomtex", 3, 9}, {"masontex", 3, std::nullopt}, {"veintex", 3, std::nullopt},
                          {"graintex", 3, 9}, {"vaportex", 3, std::nullopt}};
    for (const Case& c : cases) {
        const Plugin plugin = Plugin::open(testsupport::plugin_path(c.plugin));
        EXPECT_EQ(texhost::bump_slot(plugin.info()), c.bump) << c.plugin;
        EXPECT_EQ(texhost::osa_slot(plugin.info()), c.osa) << c.plugin;
    }

    texhost::PluginInfo info;
    // Fields are given positionally: slot, type code, kind, name, three floats, then the tip.
    info.params.push_back({0, 0x0A60, ParamKind::Integer, "Analytic BumpMp", 1.0f, 0.0f, 1.0f, ""});
    info.params.push_back({1, 0x0660, ParamKind::Switch, "OSA", 1.0f, 0.0f, 1.0f, ""});
    // The name matches, but the kind is Integer, so no bump slot is found.
    EXPECT_EQ(texhost::bump_slot(info), std::nullopt) << "a bump entry that is no switch is not the switch";
    // Likewise, an OSA entry of Switch kind is not taken as the sample count.
    EXPECT_EQ(texhost::osa_slot(info), std::nullopt) << "an OSA entry that is no integer is not the sample count";
    // A correct kind under a lower-case name is still not found, so the name comparison is
    // case-sensitive.
    info.params.push_back({2, 0x0660, ParamKind::Switch, "analytic bumpmp", 1.0f, 0.0f, 1.0f, ""});
    EXPECT_EQ(texhost::bump_slot(info), std::nullopt) << "names match exactly";
    // Giving entry 0 the Switch kind makes both conditions hold, so slot 0 is found.
    info.params[0] = {0, 0x0660, ParamKind::Switch, "Analytic BumpMp", 1.0f, 0.0f, 1.0f, ""};
    EXPECT_EQ(texhost::bump_slot(info), 0);
}

// Every shipped file describes every parameter its plug-in shows (one line each), and every gallery variation
// changes something the plug-in takes.
TEST(PluginData, ShippedFilesDescribeEveryParameter) {
    for (const char* name : kPlugins) {
        const Plugin plugin = Plugin::open(testsupport::plugin_path(name));
        // Any message plugin_data passes to the callback fails the test, so a shipped file must
        // load without one.
        const PluginData data = texhost::plugin_data(plugin.path(), plugin.info(), plugin.default_params(),
                                                     [&](const std::string& m) { ADD_FAILURE() << name << ": " << m; });
        for (const texhost::ParamInfo& p : plugin.info().params) {
            // The Blank spacer has no value and so needs no description.
            if (p.kind == ParamKind::Blank) continue;
            const auto doc = data.param_docs.find(p.name);
            ASSERT_NE(doc, data.param_docs.end()) << name << " does not describe \"" << p.name << '"';
            // A description shorter than 20 characters fails.
            EXPECT_GE(doc->second.size(), 20u) << name << " " << p.name << ": " << doc->second;
        }
        EXPECT_FALSE(data.gallery.empty()) << name;
        for (const texhost::GalleryVariation& v : data.gallery) {
            ASSERT_FALSE(v.assignments.empty()) << name << " " << v.label;
            texhost::ParamValues values = plugin.default_params();
            // Each assignment is "name=value" text as -p takes it; it is split at the first '='
            // and the value is parsed against that parameter's descriptor.
            for (const std::string& a : v.assignments) {
                const std::size_t eq = a.find('=');
                ASSERT_NE(eq, std::string::npos) << a;
                const texhost::ParamInfo* p = plugin.info().find_param(a.substr(0, eq));
                ASSERT_NE(p, nullptr) << a;
                values[static_cast<std::size_t>(p->slot)] = texhost::parse_param_value(*p, a.substr(eq + 1));
            }
            const texhost::ParamValues defaults = plugin.default_params();
            bool changes = false;
            // Compares every slot through its integer member, float slots included. A variation
            // passes when at least one slot differs from the default block.
            for (std::size_t k = 0; k < values.size(); ++k) changes = changes || values[k].i != defaults[k].i;
            EXPECT_TRUE(changes) << name << " " << v.label << " renders the defaults again";
        }
        // The descriptions reach the JSON beside the tips; the blank spacer has none.
        const texhost::Json json = texhost::plugin_json(plugin.path(), plugin.info(), plugin.default_params(), data.param_docs);
        // The description is empty exactly when the kind is "blank", so every other parameter must
        // carry one through to the JSON.
        for (const texhost::Json& p : json["params"])
            EXPECT_EQ(p["description"].get<std::string>().empty(), p["kind"] == "blank") << name << " " << p["name"];
    }
}

std::string file_with(const std::string& extra) {
    // file_with("") gives {"plugin": "MasonTex", "presets": []}; non-empty text is inserted with a
    // following comma.
    return "{\"plugin\": \"MasonTex\", " + extra + (extra.empty() ? "" : ", ") + "\"presets\": []}";
}

TEST(PluginData, DescriptionsAndVariationsAsWritten) {
    const Plugin plugin = Plugin::open(testsupport::plugin_path("masontex"));
    const PluginData data = texhost::parse_plugin_data(
        file_with(R"("parameters": {"Space width": "half a joint", "Hard Noise": "creases"},
                     "gallery": [{"label": " wide ", "params": {"Space width": 0.2, "Hard Noise": true, "Tiles X": 3}},
                                 {"label": "calm", "params": {"Turbulance": 0}}])"),
        "test.json", plugin.info(), plugin.default_params());
    // Descriptions come back exactly as written, keyed by parameter name.
    EXPECT_EQ(data.param_docs, (texhost::ParamDocs{{"Space width", "half a joint"}, {"Hard Noise", "creases"}}));
    ASSERT_EQ(data.gallery.size(), 2u);
    // The label is trimmed: " wide " becomes "wide".
    EXPECT_EQ(data.gallery[0].label, "wide");
    // In the order written, as -p takes them.
    EXPECT_EQ(data.gallery[0].assignments, (std::vector<std::string>{"Space width=0.2", "Hard Noise=on", "Tiles X=3"}));
    EXPECT_EQ(data.gallery[1].assignments, (std::vector<std::string>{"Turbulance=0"}));

    // Neither is required, and the looks alone read the same file.
    const PluginData bare = texhost::parse_plugin_data(file_with(""), "bare.json", plugin.info(), plugin.default_params());
    EXPECT_TRUE(bare.param_docs.empty());
    EXPECT_TRUE(bare.gallery.empty());
    // parse_looks reads a file that also has "parameters", and an empty "presets" list gives no
    // looks.
    EXPECT_TRUE(texhost::parse_looks(file_with(R"("parameters": {"Tiles X": "bricks across"})"), "t.json",
                                     plugin.info(), plugin.default_params()).empty());
}

TEST(PluginData, BadEntriesNameTheFileAndTheEntry) {
    const Plugin plugin = Plugin::open(testsupport::plugin_path("veintex"));
    struct Case {
        const char* extra;
        const char* message;
    };
    // Each message is matched as a substring, so a case checks only the part it gives. For the 2.5
    // given to "Tiles X", only the entry's location is checked. An entry with no label is named by
    // its position, counted from 1.
    const Case cases[] = {
        {R"("parameters": {"Bogus": "x"})", "look file bad.json: unknown parameter \"Bogus\" for \"VeinTex\""},
        {R"("parameters": {" ": "the spacer"})", "unknown parameter \" \""},
        {R"("parameters": {"Seed": 3})", "the description of \"Seed\" must be text"},
        {R"("parameters": {"Seed": "  "})", "the description of \"Seed\" must be text"},
        {R"("parameters": {"Seed": "two\nlines"})", "the description of \"Seed\" must be one line"},
        {R"("parameters": ["Seed"])", "\"parameters\" must be an object"},
        {R"("gallery": {"label": "x"})", "\"gallery\" must be a list"},
        {R"("gallery": [{"params": {"Seed": 1}}])", "look file bad.json, gallery entry 1: has no \"label\""},
        {R"("gallery": [{"label": "a", "params": {}}])", "gallery entry \"a\": \"params\" must be an object"},
        {R"("gallery": [{"label": "a", "params": {"Seed": 1}, "ramp": "grey"}])", "gallery entry \"a\": unknown key \"ramp\""},
        {R"("gallery": [{"label": "a", "params": {"Bogus": 1}}])", "gallery entry \"a\": unknown parameter \"Bogus\""},
        {R"("gallery": [{"label": "a", "params": {"Tiles X": 2.5}}])", "gallery entry \"a\": "},
        {R"("gallery": [{"label": "a", "params": {"Seed": true}}])", "\"Seed\" is not a switch"},
        {R"("gallery": [{"label": "a", "params": {"Seed": "7"}}])", "\"Seed\" must be a number"},
        {R"("galery": [])", "unknown key \"galery\""},
    };
    for (const Case& c : cases) {
        // Each case is wrapped into a VeinTex file with an empty preset list, so only the added
        // key can cause the error.
        const std::string text = "{\"plugin\": \"VeinTex\", " + std::string(c.extra) + ", \"presets\": []}";
        try {
            texhost::parse_plugin_data(text, "bad.json", plugin.info(), plugin.default_params());
            // Reaching this line means the bad entry was accepted.
            ADD_FAILURE() << "accepted: " << c.extra;
        } catch (const LookError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.extra << "\n" << e.what();
        }
    }
}

}  // namespace
