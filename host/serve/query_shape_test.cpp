// What the live preview's render query shares with the command line: the weave diagram as a parameter's text,
// sizes in k, and inverted regions refused with the same words.
#include <gtest/gtest.h>

#include <deque>

#include "host/serve/query.h"
#include "tests/support/plugin_test_support.h"

namespace {

using texhost::serve::QueryParams;

class QueryShape : public ::testing::Test {
  protected:
    // Opens loomtex and vaportex once for the whole suite. Their presets are left empty, so
    // preset= finds nothing in these tests.
    static void SetUpTestSuite() {
        for (const char* name : {"loomtex", "vaportex"}) {
            // A deque keeps each Plugin in place as more are pushed, so the reference taken on the
            // next line stays valid.
            loaded_.push_back(testsupport::open_plugin(name));
            const texhost::Plugin& plugin = loaded_.back();
            plugins_.push_back({name, std::make_shared<const texhost::PluginInfo>(plugin.info()), plugin.default_params(), {}});
        }
    }
    // The query data goes before the loaded plug-ins it was read from.
    static void TearDownTestSuite() {
        plugins_.clear();
        loaded_.clear();
    }
    static texhost::serve::RenderQuery parse(const QueryParams& query) {
        // The limits are sides up to 4096, "OSA" up to 4 and a default side of 128. The 4096 bound
        // lets "2kx1k", 2048 by 1024, through.
        return texhost::serve::parse_render_query(query, plugins_, texhost::serve::QueryLimits{4096, 4, 128});
    }
    static std::string refusal(const QueryParams& query) {
        try {
            parse(query);
        } catch (const texhost::serve::RequestError& e) {
            return e.what();
        }
        // An accepted query gives "", so a find() on it never matches and an EXPECT_NE on that
        // find() fails.
        return "";
    }
    static std::deque<texhost::Plugin> loaded_;
    static std::vector<texhost::serve::QueryPlugin> plugins_;
};

std::deque<texhost::Plugin> QueryShape::loaded_;
std::vector<texhost::serve::QueryPlugin> QueryShape::plugins_;

TEST_F(QueryShape, PatternTakesTheDiagram) {
    // Slot 8 of loomtex is "Pattern".
    ASSERT_EQ(plugins_[0].info->params[8].name, "Pattern");
    const auto q = parse({{"plugin", "loomtex"}, {"p.8", "..x/.x./x.."}});
    // The diagram text and the plain number 273 give the same slot value, and neither is noted as
    // out of range.
    EXPECT_EQ(q.setting.params[8].i, 273);
    EXPECT_TRUE(q.out_of_range.empty());
    EXPECT_EQ(parse({{"plugin", "loomtex"}, {"p.8", "273"}}).setting.params[8].i, 273);
    // A diagram of the wrong shape is refused with an example of a well-formed one in the message.
    EXPECT_NE(refusal({{"plugin", "loomtex"}, {"p.8", "x.x"}}).find("a 3 x 3 diagram such as xx./.x./..x"), std::string::npos);
    // "Tiles" (slot 10) is a plain integer.
    EXPECT_NE(refusal({{"plugin", "loomtex"}, {"p.10", "x.x/.x./x.x"}}).find("expected a whole number"), std::string::npos);
}

TEST_F(QueryShape, SizesInKAndInvertedRegions) {
    const auto q = parse({{"plugin", "vaportex"}, {"size", "2kx1k"}});
    EXPECT_EQ(q.setting.width, 2048);
    EXPECT_EQ(q.setting.height, 1024);
    // The whole message is compared: the region reader's words, shared with the command line.
    EXPECT_EQ(refusal({{"plugin", "vaportex"}, {"region", "1,1,0,0"}}),
              "bad region '1,1,0,0': it is inverted (X1 must be above X0 and Y1 above Y0: the lower-left corner comes "
              "first)");
}

}  // namespace
