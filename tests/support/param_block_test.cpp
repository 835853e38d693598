// ParamBlock (tests/support/param_block.h) over a table made here: the defaults as the host converts them, changes
// by name that touch one slot of a copy, and every misuse reported with the parameter's name.
#include "tests/support/param_block.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "frame/common_params.h"
#include "tests/support/bits.h"
#include "tests/support/plugin_test_support.h"

namespace {

using testsupport::float_slot;
using testsupport::int_slot;
using testsupport::ParamBlock;
using testsupport::ParamBlockError;
using testsupport::same_bits;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// The common entries, then one entry of every kind and defaults that need converting.
constexpr auto kTable = frame::param_table({
    // type              name                default  min    max     tip
    {PARAM_TYPE_INT,    "Pattern",          212.0f,  0.0f,  511.0f, "Weave pattern"},
    {PARAM_TYPE_FLOAT,  "Width",            0.45f,   0.0f,  0.5f,   ""},
    {PARAM_TYPE_SWITCH, "Mirror",           1.0f,    0.0f,  1.0f,   ""},
    {PARAM_TYPE_BLANK,  " ",                0.0f,    0.0f,  0.0f,   ""},
    {PARAM_TYPE_INT,    "Offset",           -3.0f,   -9.0f, 9.0f,   ""},
    {PARAM_TYPE_INT,    "Fraction",         2.75f,   0.0f,  9.0f,   ""},  // an integer default is truncated
    {PARAM_TYPE_INT,    "Huge",             3e9f,    0.0f,  9.0f,   ""},  // beyond the int range: 0
    {PARAM_TYPE_FLOAT,  "Unset",            kNaN,    0.0f,  1.0f,   ""},  // a float default is kept as it is
});

ParamBlock block() { return ParamBlock(kTable, "TestTex"); }

const std::vector<ParamSlot> kDefaults = {
    int_slot(2),   float_slot(1.0f),  int_slot(0),  int_slot(1),  int_slot(0),       int_slot(0),  // common entries
    int_slot(212), float_slot(0.45f), int_slot(1),  float_slot(0.0f), int_slot(-3),  int_slot(2),
    int_slot(0),   float_slot(kNaN)};

TEST(ParamBlock, StartsAtTheTablesDefaults) {
    const ParamBlock b = block();
    EXPECT_TRUE(same_bits(b.values(), kDefaults));
    EXPECT_EQ(b.size(), kTable.size());
    EXPECT_EQ(b.data(), b.values().data());
    const texhost::ParamValues& as_values = b;  // what Plugin::evaluate takes
    EXPECT_EQ(&as_values, &b.values());
}

TEST(ParamBlock, SetChangesOneSlotOfACopy) {
    const ParamBlock base = block();
    const ParamBlock changed = base.set("Width", 0.125f).set("Pattern", 7).set("Mirror", 0).set("Noise Size", -0.0f);
    std::vector<ParamSlot> expected = kDefaults;
    expected[frame::kSlotNoiseSize] = float_slot(-0.0f);
    expected[6] = int_slot(7);
    expected[7] = float_slot(0.125f);
    expected[8] = int_slot(0);
    EXPECT_TRUE(same_bits(changed.values(), expected));
    EXPECT_TRUE(same_bits(base.values(), kDefaults));  // the base block is left as it was

    EXPECT_EQ(changed.float_value("Width"), 0.125f);
    EXPECT_EQ(changed.int_value("Pattern"), 7);
    EXPECT_EQ(changed.int_value("Offset"), -3);
    EXPECT_EQ(changed.int_value("Noise Depth"), 2);
    EXPECT_TRUE(changed.has("Mirror"));
    EXPECT_FALSE(changed.has("mirror"));
}

// Every misuse throws, and the message names the table and the parameter.
TEST(ParamBlock, MisuseIsReportedByName) {
    struct Case {
        const char* what;
        void (*use)(const ParamBlock&);
        const char* message;
    };
    const Case cases[] = {
        {"unknown name", [](const ParamBlock& b) { (void)b.set("Widht", 0.5f); }, "TestTex has no parameter \"Widht\""},
        {"names are spelt exactly", [](const ParamBlock& b) { (void)b.set("width", 0.5f); },
         "TestTex has no parameter \"width\""},
        {"an int for a float slot", [](const ParamBlock& b) { (void)b.set("Width", 1); },
         "TestTex's \"Width\" is float (a float slot), not an int32_t"},
        {"a float for an integer slot", [](const ParamBlock& b) { (void)b.set("Pattern", 7.0f); },
         "TestTex's \"Pattern\" is int (an int32_t slot), not a float"},
        {"a float for a switch", [](const ParamBlock& b) { (void)b.set("Mirror", 1.0f); },
         "TestTex's \"Mirror\" is switch (an int32_t slot), not a float"},
        {"the blank entry", [](const ParamBlock& b) { (void)b.set(" ", 0.0f); },
         "TestTex's \" \" is a blank entry, never read: not a float"},
        {"reading an integer as a float", [](const ParamBlock& b) { (void)b.float_value("Offset"); },
         "TestTex's \"Offset\" is int (an int32_t slot), not a float"},
        {"reading a float as an integer", [](const ParamBlock& b) { (void)b.int_value("Noise Size"); },
         "TestTex's \"Noise Size\" is float (a float slot), not an int32_t"},
        {"reading an unknown name", [](const ParamBlock& b) { (void)b.int_value("Seed"); },
         "TestTex has no parameter \"Seed\""},
    };
    const ParamBlock b = block();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            c.use(b);
            ADD_FAILURE() << "no error";
        } catch (const ParamBlockError& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
    EXPECT_TRUE(same_bits(b.values(), kDefaults));
}

TEST(ParamBlock, UnknownTypeCodeIsRefused) {
    ParamSpec odd[1] = {{0x0A00u, "Odd", 0.0f, 0.0f, 1.0f, ""}};
    EXPECT_THROW(ParamBlock(odd, "TestTex"), ParamBlockError);
}

// The noise settings come from the common entries by name, with the seed from "Seed" when the table has one.
TEST(ParamBlock, NoiseSettingsFromTheCommonEntries) {
    const NoiseSettings n = testsupport::noise_settings_of(
        block().set("Noise Size", 2.5f).set("Hard Noise", 1).set("Noise Depth", 6).set("Wrap X", 1));
    EXPECT_EQ(n.size, 2.5f);
    EXPECT_EQ(n.hard, 1);
    EXPECT_EQ(n.depth, 6);
    EXPECT_EQ(n.wrap_x, 1);
    EXPECT_EQ(n.wrap_y, 0);
    EXPECT_EQ(n.seed, 0);

    constexpr auto seeded = frame::param_table({{PARAM_TYPE_INT, "Seed", 0.0f, 0.0f, 255.0f, ""}});
    const NoiseSettings s =
        testsupport::noise_settings_of(ParamBlock(seeded, "Seeded").set("Seed", 17).set("Wrap Y", 1));
    EXPECT_EQ(s.seed, 17);
    EXPECT_EQ(s.wrap_y, 1);
    EXPECT_EQ(s.depth, 2);
}

}  // namespace
