// The weave diagram as text: every value 0 to 511 written and read back, the layout (top row of the image first),
// the forms that are not a diagram, and parse_param_text on a diagram parameter and on others.
#include <gtest/gtest.h>

#include <string>

#include "host/look/bit_diagram.h"
#include "host/look/presets.h"
#include "host/plugin/plugin_host.h"

namespace {

using texhost::ParamInfo;
using texhost::ParamKind;

ParamInfo pattern_param() {
    ParamInfo p;
    p.slot = 8;
    p.kind = ParamKind::Integer;
    p.name = "Pattern";
    p.default_value = 212.0f;
    p.min_value = 0.0f;
    p.max_value = 511.0f;
    return p;
}

TEST(BitDiagram, EveryValueRoundTrips) {
    for (int v = 0; v <= texhost::kDiagramMax; ++v) {
        const std::string text = texhost::format_diagram(v);
        ASSERT_EQ(text.size(), 11u) << v;
        ASSERT_EQ(texhost::parse_diagram(text), v) << text;
        // The same nine cells without the slashes, and in capitals.
        std::string run = text.substr(0, 3) + text.substr(4, 3) + text.substr(8, 3);
        ASSERT_EQ(texhost::parse_diagram(run), v) << run;
        for (char& c : run) c = c == 'x' ? 'X' : '-';
        ASSERT_EQ(texhost::parse_diagram(run), v) << run;
    }
}

TEST(BitDiagram, TopRowOfTheImageFirst) {
    // Bit 3 * row + column; row 0 is the bottom of the repeat (texture y grows up the image), so it is the last line.
    struct Case {
        int value;
        const char* text;
    };
    const Case cases[] = {
        {0, ".../.../..."},   {511, "xxx/xxx/xxx"}, {1, ".../.../x.."},   {4, ".../.../..x"},
        {64, "x../.../..."},  {256, "..x/.../..."}, {16, ".../.x./..."},  {212, "xx./.x./..x"},
        {273, "..x/.x./x.."}, {84, "x../.x./..x"},  {170, ".x./x.x/.x."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(texhost::format_diagram(c.value), c.text) << c.value;
        EXPECT_EQ(texhost::parse_diagram(c.text), c.value) << c.text;
    }
    // Bits above 8 are not drawn (the weave never tests them).
    EXPECT_EQ(texhost::format_diagram(512 + 212), "xx./.x./..x");
    EXPECT_EQ(texhost::draw_diagram(212, "  "), "  x x .\n  . x .\n  . . x\n");
}

TEST(BitDiagram, OtherTextIsNoDiagram) {
    for (const char* text : {"", "212", "511", "x.x/.x.", "x.x/.x./x.x/", "x.x/.x./x.y", "x.x-.x.-x.x", "xx./.x./..x.",
                             "x.x/.x./x.", "000/010/000", "........"})
        EXPECT_FALSE(texhost::parse_diagram(text).has_value()) << text;
    EXPECT_EQ(texhost::parse_diagram("  x.x/.x./x.x "), 341) << "surrounding blanks are ignored";
}

TEST(BitDiagram, ParamTextReadsBothFormsForADiagramOnly) {
    const ParamInfo pattern = pattern_param();
    ASSERT_TRUE(texhost::is_diagram_param(pattern));
    bool out_of_range = true;
    EXPECT_EQ(texhost::parse_param_text(pattern, "xx./.x./..x", &out_of_range).i, 212);
    EXPECT_FALSE(out_of_range);
    EXPECT_EQ(texhost::parse_param_text(pattern, "273").i, 273);
    texhost::parse_param_text(pattern, "600", &out_of_range);
    EXPECT_TRUE(out_of_range) << "a number keeps its range check";
    try {
        texhost::parse_param_text(pattern, "x.x/.x.");
        ADD_FAILURE() << "a short diagram is refused";
    } catch (const texhost::ParamError& e) {
        EXPECT_NE(std::string(e.what()).find("a 3 x 3 diagram such as xx./.x./..x"), std::string::npos) << e.what();
    }

    // Another integer, or a "Pattern" of another range, is no diagram: its text is a number only.
    ParamInfo tiles = pattern_param();
    tiles.name = "Tiles";
    tiles.max_value = 20.0f;
    ParamInfo wide = pattern_param();
    wide.max_value = 1023.0f;
    ParamInfo as_float = pattern_param();
    as_float.kind = ParamKind::Float;
    for (const ParamInfo& p : {tiles, wide, as_float}) {
        EXPECT_FALSE(texhost::is_diagram_param(p)) << p.name;
        EXPECT_THROW(texhost::parse_param_text(p, "x.x/.x./x.x"), texhost::ParamError) << p.name;
    }
}

// A look file may write the diagram where it would write the number; only a diagram parameter takes text.
TEST(BitDiagram, LookFilesTakeTheDiagramText) {
    texhost::PluginInfo info;
    info.display_name = "LoomTex";
    ParamInfo tiles = pattern_param();
    tiles.slot = 0;
    tiles.name = "Tiles";
    tiles.max_value = 20.0f;
    ParamInfo pattern = pattern_param();
    pattern.slot = 1;
    info.params = {tiles, pattern};
    texhost::ParamValues defaults(2);
    defaults[1].i = 212;
    const std::vector<texhost::Look> looks = texhost::parse_looks(
        R"({"plugin": "LoomTex", "presets": [{"name": "twill", "params": {"Pattern": "..x/.x./x.."}},
                                                {"name": "number", "params": {"Pattern": 341}}]})",
        "test.json", info, defaults);
    ASSERT_EQ(looks.size(), 2u);
    EXPECT_EQ(looks[0].params[1].i, 273);
    EXPECT_EQ(looks[1].params[1].i, 341);

    try {
        texhost::parse_looks(R"({"plugin": "LoomTex", "presets": [{"name": "bad", "params": {"Tiles": "x.x/.x./x.x"}}]})",
                             "test.json", info, defaults);
        ADD_FAILURE() << "text for a plain integer is refused";
    } catch (const texhost::LookError& e) {
        EXPECT_NE(std::string(e.what()).find("\"Tiles\" must be a number"), std::string::npos) << e.what();
    }
    try {
        texhost::parse_looks(R"({"plugin": "LoomTex", "presets": [{"name": "bad", "params": {"Pattern": "x.x"}}]})",
                             "test.json", info, defaults);
        ADD_FAILURE() << "a malformed diagram is refused";
    } catch (const texhost::LookError& e) {
        EXPECT_NE(std::string(e.what()).find("a 3 x 3 diagram such as xx./.x./..x"), std::string::npos) << e.what();
    }
}

}  // namespace
