// The render setting's one home: every spelling in the key table names one setting only, each surface reads a
// value through the same parser with the same message, and a look goes into a setting and back unchanged.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "host/look/setting.h"

namespace {

using texhost::Setting;
using texhost::SettingError;
using texhost::RenderSetting;

// Puts every key and alias into one set; a failed insert means one spelling on two rows, where
// find_setting_key's first match would silently hide the second.
TEST(SettingKeys, EverySpellingNamesOneSetting) {
    std::set<std::string> seen;
    for (const texhost::SettingKey& k : texhost::setting_keys()) {
        for (std::string_view name : {k.key, k.alias_a, k.alias_b}) {
            if (name.empty()) continue;
            EXPECT_TRUE(seen.insert(std::string(name)).second) << name << " names two settings";
        }
        // setting_key must return this very row; a second row for the same setting would make it
        // return the first row's address instead.
        EXPECT_EQ(&texhost::setting_key(k.setting), &k);
        EXPECT_FALSE(k.help.empty()) << k.key;
        // A row with no surface bits could never be found by find_setting_key.
        EXPECT_NE(k.surfaces, 0u) << k.key;
    }
    // An alias is found on the surfaces of its setting only.
    ASSERT_NE(texhost::find_setting_key("range", texhost::kQuery), nullptr);
    // "range" is value-range's second alias, found because value-range allows the query.
    EXPECT_EQ(texhost::find_setting_key("range", texhost::kQuery)->key, "value-range");
    // "value_range" is the first alias, read from a look file.
    EXPECT_EQ(texhost::find_setting_key("value_range", texhost::kLookFile)->key, "value-range");
    // Crop's row carries only the command-line bit, so the query cannot name it.
    EXPECT_EQ(texhost::find_setting_key("crop", texhost::kQuery), nullptr) << "a crop is the command line's";
    EXPECT_EQ(texhost::find_setting_key("bogus", texhost::kCommandLine), nullptr);
}

// Each value through RenderSetting::set: what it sets, or the message every surface shows.
TEST(SettingKeys, OneParserPerKindOfValue) {
    // An empty message means the text must be taken; otherwise the thrown message must start with
    // it, so long tails need not be spelled out.
    struct Case {
        Setting setting;
        const char* text;
        const char* message;  // "" when taken
    };
    const Case cases[] = {
        {Setting::Size, "64x32", ""},
        {Setting::Size, "0x5", "bad --k '0x5': each side must be 1 to 32768"},
        {Setting::Size, "40000", "bad --k '40000': each side must be 1 to 32768"},
        {Setting::Size, "20000x20000", "bad --k '20000x20000': at most 268435456 pixels"},
        {Setting::Size, "64x", "bad --k '64x' (expected WxH"},
        {Setting::Region, "-2,-1,2,1", ""},
        {Setting::Region, "1,0,1,2", "bad --k '1,0,1,2': it is empty (X0 = X1 or Y0 = Y1)"},
        {Setting::Region, "0,0,nan,1", "bad --k '0,0,nan,1' (expected X0,Y0,X1,Y1, four finite numbers)"},
        {Setting::Region, "-1e308,0,1e308,1", "bad --k '-1e308,0,1e308,1': too large"},
        {Setting::ValueRange, "1,0", ""},
        {Setting::ValueRange, "1,1", "bad --k '1,1' (expected LO,HI, two different finite numbers)"},
        {Setting::ValueRange, "0,1,2", "bad --k '0,1,2' (expected LO,HI"},
        {Setting::Z, "1e39", "bad --k '1e39': out of the 32-bit float range"},
        {Setting::Z, "inf", "bad --k 'inf' (a finite number)"},
        {Setting::NormalFrom, "Analytic", ""},
        {Setting::NormalFrom, "slope", "bad --k 'slope' (height or analytic)"},
        {Setting::NormalStrength, "x", "bad --k 'x' (a finite number)"},
        {Setting::NormalYDown, "yes", "bad --k 'yes' (0 or 1)"},
        {Setting::BitDepth, "12", "bad --k '12' (8 or 16)"},
        {Setting::Seed, "4294967295", ""},
        {Setting::Seed, "4294967296", "bad --k '4294967296' (0 to 4294967295)"},
        {Setting::Seed, "-1", "bad --k '-1' (0 to 4294967295)"},
        {Setting::Crop, "1,2,3", "bad --k '1,2,3' (expected X,Y,W,H: four whole numbers)"},
        {Setting::Crop, "0,0,0,4", "bad --k '0,0,0,4': X and Y must be 0 or more, W and H 1 or more"},
        {Setting::Threads, "-2", "bad --k '-2' (0 (all cores) or more)"},
        {Setting::TimeLimit, "-1", "bad --k '-1' (0 for no limit, or a number of seconds)"},
        {Setting::TimeLimit, "nan", "bad --k 'nan' (0 for no limit"},
        {Setting::Ramp, "0:#000000", "bad --k: ramp '0:#000000' needs at least two stops"},
    };
    for (const Case& c : cases) {
        RenderSetting s;
        std::string message;
        try {
            // "--k" is passed as the shown key, so every expected message begins "bad --k".
            s.set(c.setting, c.text, "--k", nullptr);
        } catch (const SettingError& e) {
            message = e.what();
        }
        // A taken case must not throw at all, since any message fails the comparison with "".
        if (*c.message == '\0') EXPECT_EQ(message, "") << c.text;
        else EXPECT_TRUE(message.starts_with(c.message)) << c.text << ": " << message;
    }

    // A second pass checks what set stores: the reversed range stays LO 1, HI -1, the largest seed
    // is kept whole, and "ANALYTIC" matches in any case.
    RenderSetting s;
    s.set(Setting::Size, "64x32", "size", nullptr);
    s.set(Setting::ValueRange, "1,-1", "value-range", nullptr);
    s.set(Setting::Seed, "4294967295", "seed", nullptr);
    s.set(Setting::NormalFrom, "ANALYTIC", "normal-from", nullptr);
    s.set(Setting::Ramp, "sepia", "ramp", nullptr);
    EXPECT_EQ(s.width, 64);
    EXPECT_EQ(s.height, 32);
    EXPECT_EQ(s.value.lo, 1.0);
    EXPECT_EQ(s.value.hi, -1.0);
    EXPECT_EQ(s.seed, 4294967295u);
    EXPECT_EQ(s.normal_from, texhost::NormalSource::Analytic);
    ASSERT_TRUE(s.value.ramp.has_value());
    // Spaces and capitals around "none" still clear a ramp that was set.
    s.set(Setting::Ramp, " None ", "ramp", nullptr);
    EXPECT_FALSE(s.value.ramp.has_value()) << "\"none\" takes the look's ramp away";

    // The request carries what decides the pixels.
    const texhost::RenderRequest r = s.request();
    EXPECT_EQ(r.width, 64);
    EXPECT_EQ(r.seed, 4294967295u);
    EXPECT_EQ(r.normal_from, texhost::NormalSource::Analytic);
}

// Applies a look with every optional field set, then writes it back under the same name and
// compares field by field.
TEST(SettingKeys, ALookGoesIntoASettingAndBack) {
    texhost::Look look;
    look.name = "n";
    look.subtype = 1;
    ParamSlot half;
    half.f = 0.5f;
    look.params = {half};
    look.ramp = texhost::Ramp::parse("heat");
    look.value_range = std::array<double, 2>{0.25, 0.75};
    look.region = texhost::Region{0, 0, 2, 1};
    look.normal_from = texhost::NormalSource::Analytic;
    look.normal_strength = 3.0;

    RenderSetting s;
    s.apply(look);
    const texhost::Look back = s.to_look("n");
    EXPECT_EQ(back.subtype, 1);
    EXPECT_EQ(back.params.at(0).f, 0.5f);
    EXPECT_EQ(back.ramp->text(), look.ramp->text());
    EXPECT_EQ(back.value_range, look.value_range);
    EXPECT_EQ(back.region->x1, 2.0);
    EXPECT_EQ(back.normal_from, look.normal_from);
    EXPECT_EQ(back.normal_strength, 3.0);
    // What equals the default is left out of the look.
    const texhost::Look plain = RenderSetting{}.to_look("p");
    EXPECT_FALSE(plain.value_range.has_value());
    EXPECT_FALSE(plain.normal_strength.has_value());
}

// A look in the render query's keys: the sub-type's index, every slot but the blanks, a named ramp as its stops, and
// only the other keys the look sets.
TEST(SettingKeys, ALookInTheQuerysKeys) {
    // A plug-in with two sub-types and three slots, the middle one blank, so the query keys can be
    // checked for skipping it.
    texhost::PluginInfo info;
    info.display_name = "T";
    info.subtypes = {"A", "B"};
    info.params = {texhost::ParamInfo{}, texhost::ParamInfo{}, texhost::ParamInfo{}};
    info.params[0].slot = 0, info.params[0].kind = texhost::ParamKind::Float, info.params[0].name = "F";
    info.params[1].slot = 1, info.params[1].kind = texhost::ParamKind::Blank;
    info.params[2].slot = 2, info.params[2].kind = texhost::ParamKind::Switch, info.params[2].name = "S";
    ParamSlot f, blank, on;
    f.f = 0.1f;
    blank.i = 0;
    on.i = 1;
    texhost::Look look;
    look.subtype = 1;
    look.params = {f, blank, on};
    look.ramp = texhost::Ramp::parse("heat");
    look.normal_strength = 2.5;
    const texhost::Json j = texhost::look_setting_json(look, info, {f, blank, blank});
    // The sub-type is written as its index, "1", not as its name "B".
    EXPECT_EQ(j["subtype"], "1");
    // Slot 1 is blank and left out; the switch in slot 2 is written as "on".
    EXPECT_EQ(j["params"], (texhost::Json{{"0", "0.1"}, {"2", "on"}}));
    // A named ramp is written as its stops, so the text must contain the colon that separates a
    // position from its colour.
    EXPECT_EQ(j["ramp"], texhost::Ramp::parse("heat").stops_text());
    EXPECT_NE(j["ramp"].get<std::string>().find(':'), std::string::npos);
    EXPECT_EQ(j["normal-strength"], "2.5");
    // The look leaves the value range, region and normal source unset, so none of their keys may
    // appear.
    EXPECT_FALSE(j.contains("value-range") || j.contains("region") || j.contains("normal-from"));
}

}  // namespace
