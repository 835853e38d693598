// The shape of a render: sizes written in k, regions that are empty or inverted refused wherever they are read,
// a value range that may run backwards, and the region a non-square image shows when none was chosen for it.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "host/look/setting.h"

namespace {

using texhost::Region;
using texhost::Setting;
using texhost::SettingError;

TEST(SettingShape, SizesInK) {
    struct Case {
        const char* text;
        int width, height;  // 0: refused
    };
    const Case cases[] = {
        {"1k", 1024, 1024}, {"2k", 2048, 2048}, {"4K", 4096, 4096}, {"8k", 8192, 8192}, {"2kx1k", 2048, 1024},
        {"1kx300", 1024, 300}, {"300X2k", 300, 2048}, {"512", 512, 512}, {"64x32", 64, 32},
        {"k", 0, 0}, {"1.5k", 0, 0}, {"1m", 0, 0}, {"kx1k", 0, 0}, {"-1k", 0, 0}, {"64k", 0, 0}, {"0k", 0, 0},
        {"9999999999k", 0, 0},
    };
    for (const Case& c : cases) {
        int w = 0, h = 0;
        if (c.width == 0) {
            EXPECT_THROW(texhost::parse_size(c.text, "--size", texhost::kMaxImageSide, false, &w, &h), SettingError)
                << c.text;
            continue;
        }
        texhost::parse_size(c.text, "--size", texhost::kMaxImageSide, false, &w, &h);
        EXPECT_EQ(w, c.width) << c.text;
        EXPECT_EQ(h, c.height) << c.text;
    }
    // 64k is refused for its size, not its form; with a crop it is a valid full image.
    try {
        int w = 0, h = 0;
        texhost::parse_size("64k", "--size", texhost::kMaxImageSide, false, &w, &h);
    } catch (const SettingError& e) {
        EXPECT_EQ(std::string(e.what()), "bad --size '64k': each side must be 1 to 32768");
    }
    int w = 0, h = 0;
    texhost::parse_size("64k", "--size", texhost::kMaxTiledSide, true, &w, &h);
    EXPECT_EQ(w, 65536);
}

TEST(SettingShape, EmptyAndInvertedRegionsAreRefusedRangesMayRunBackwards) {
    struct Case {
        const char* text;
        const char* message;  // "" when taken
    };
    const Case regions[] = {
        {"-1,-1,1,1", ""},
        {"0,0,0.5,2", ""},
        {"1,1,0,0", "bad --region '1,1,0,0': it is inverted (X1 must be above X0 and Y1 above Y0"},
        {"1,-1,-1,1", "bad --region '1,-1,-1,1': it is inverted"},
        {"-1,1,1,-1", "bad --region '-1,1,1,-1': it is inverted"},
        {"0,0,0,1", "bad --region '0,0,0,1': it is empty (X0 = X1 or Y0 = Y1)"},
    };
    for (const Case& c : regions) {
        texhost::RenderSetting s;
        if (!*c.message) {
            EXPECT_NO_THROW(s.set(Setting::Region, c.text, "--region", nullptr)) << c.text;
            continue;
        }
        try {
            s.set(Setting::Region, c.text, "--region", nullptr);
            ADD_FAILURE() << c.text << " was taken";
        } catch (const SettingError& e) {
            EXPECT_TRUE(std::string(e.what()).starts_with(c.message)) << e.what();
        }
    }
    // The same check for a region from a look file or a query (they call check_region).
    EXPECT_THROW(texhost::check_region(Region{1, 1, 0, 0}, "\"region\"", "[1,1,0,0]"), SettingError);

    // A value range from high to low is a feature: the image comes out inverted. An empty one is refused.
    texhost::RenderSetting s;
    s.set(Setting::ValueRange, "1,0", "--value-range", nullptr);
    EXPECT_EQ(s.value.lo, 1.0);
    EXPECT_EQ(s.value.hi, 0.0);
    EXPECT_THROW(s.set(Setting::ValueRange, "0.5,0.5", "--value-range", nullptr), SettingError);
    EXPECT_NE(std::string(texhost::setting_key(Setting::ValueRange).help).find("HI below LO inverts the image"),
              std::string::npos);
}

TEST(SettingShape, ANonSquareImageKeepsTheTexturesAspect) {
    struct Case {
        Region region;
        int width, height;
        Region shown;
    };
    const Case cases[] = {
        {{-1, -1, 1, 1}, 512, 512, {-1, -1, 1, 1}},
        {{-1, -1, 1, 1}, 1024, 512, {-1, -0.5, 1, 0.5}},
        {{-1, -1, 1, 1}, 512, 1024, {-0.5, -1, 0.5, 1}},
        {{-1, -1, 1, 1}, 400, 100, {-1, -0.25, 1, 0.25}},
        {{0, 2, 4, 6}, 200, 100, {0, 3, 4, 5}},            // about the region's own centre
        {{-1, -0.5, 1, 0.5}, 1024, 512, {-1, -0.5, 1, 0.5}},  // already of the image's shape: unchanged
        {{0, 0, 3, 1}, 90, 30, {0, 0, 3, 1}},
        {{0, 0, 2, 1}, 100, 100, {0, 0, 2, 1}},             // a square image is never changed
    };
    for (const Case& c : cases) {
        const Region r = texhost::aspect_region(c.region, c.width, c.height);
        EXPECT_EQ(r.x0, c.shown.x0) << c.width << "x" << c.height;
        EXPECT_EQ(r.y0, c.shown.y0) << c.width << "x" << c.height;
        EXPECT_EQ(r.x1, c.shown.x1) << c.width << "x" << c.height;
        EXPECT_EQ(r.y1, c.shown.y1) << c.width << "x" << c.height;
        // A texture unit spans as many pixels across as down (a square image shows any region as it is).
        if (c.width != c.height) {
            EXPECT_NEAR((r.x1 - r.x0) / c.width, (r.y1 - r.y0) / c.height, 1e-12 * (r.x1 - r.x0))
                << c.width << "x" << c.height;
        }
    }
    // Corners near the largest doubles stay finite: such a region is passed on as it is.
    const double big = std::numeric_limits<double>::max();
    const Region huge{-big / 2, big / 2, big / 2, big};
    const Region r = texhost::aspect_region(huge, 2, 1);
    EXPECT_TRUE(std::isfinite(r.x0) && std::isfinite(r.y0) && std::isfinite(r.x1) && std::isfinite(r.y1));
}

// An axis that wraps keeps its whole period: the image tiles only then.
TEST(SettingShape, AWrappedSideIsNotCut) {
    texhost::PluginInfo info;
    texhost::ParamInfo wrap_x, wrap_y;
    wrap_x.slot = 0;
    wrap_x.kind = texhost::ParamKind::Switch;
    wrap_x.name = "Wrap X";
    wrap_y = wrap_x;
    wrap_y.slot = 1;
    wrap_y.name = "Wrap Y";
    info.params = {wrap_x, wrap_y};
    struct Case {
        int x_on, y_on, width, height;
        bool stretched;
    };
    const Case cases[] = {
        {0, 0, 200, 100, false}, {1, 0, 200, 100, false}, {0, 1, 200, 100, true}, {1, 1, 200, 100, true},
        {1, 0, 100, 200, true},  {0, 1, 100, 200, false}, {1, 1, 100, 100, false},
    };
    const Region whole{-1, -1, 1, 1};
    for (const Case& c : cases) {
        texhost::ParamValues params(2);
        params[0].i = c.x_on;
        params[1].i = c.y_on;
        bool stretched = !c.stretched;
        const Region r = texhost::unchosen_region(whole, c.width, c.height, info, params, &stretched);
        const Region expected = c.stretched ? whole : texhost::aspect_region(whole, c.width, c.height);
        EXPECT_EQ(stretched, c.stretched) << c.x_on << c.y_on << " " << c.width << "x" << c.height;
        EXPECT_EQ(r.x0, expected.x0);
        EXPECT_EQ(r.y0, expected.y0);
        EXPECT_EQ(r.x1, expected.x1);
        EXPECT_EQ(r.y1, expected.y1);
    }
    // A plug-in without the switches is fitted.
    bool stretched = true;
    const Region r = texhost::unchosen_region(whole, 200, 100, texhost::PluginInfo{}, {}, &stretched);
    EXPECT_FALSE(stretched);
    EXPECT_EQ(r.y1, 0.5);
}

}  // namespace
