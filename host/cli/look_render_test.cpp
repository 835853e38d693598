// texhost render with a layered look and with --aa, run as a user runs it: the colour image of a layered preset,
// the same for any thread count and crop, its OpenEXR channels, its look written and read back; --aa on a plain
// render for any crop; bad --aa values refused.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/image_files.h"
#include "tests/support/plugin_test_support.h"
#include "tests/support/test_files.h"

namespace {

namespace fs = std::filesystem;

// Runs texhost with `args` in `cwd`; its exit status, standard error in `err`.
int texhost(std::vector<std::string> args, const fs::path& cwd, std::string* err = nullptr) {
    args.insert(args.begin(), TEXHOST_BIN);
    testsupport::ChildOptions options;
    options.cwd = cwd;
    testsupport::CapturedRun run = testsupport::run_captured(args, options);
    if (err) *err = std::move(run.err);
    return run.status;
}

// A fresh, empty folder for one test.
fs::path scratch(const std::string& name) { return testsupport::scratch_dir("look_render_test_" + name); }

std::string plugin(const char* name) { return testsupport::plugin_path(name).string(); }

// Every sample of `part` equals the one of `whole` at the window's place.
void expect_window(const testsupport::PngImage& whole, const testsupport::PngImage& part, int x, int y) {
    ASSERT_EQ(whole.channels, part.channels);
    for (int j = 0; j < part.height; ++j)
        for (int i = 0; i < part.width; ++i)
            for (int c = 0; c < part.channels; ++c)
                ASSERT_EQ(part.at(i, j, c), whole.at(x + i, y + j, c)) << i << "," << j << "," << c;
}

TEST(LayeredRender, ColourImageIsTheSameForAnyThreadsAndCrop) {
    const fs::path dir = scratch("layered");
    const std::string mason = plugin("masontex");
    ASSERT_EQ(texhost({"render", mason, "--preset", "red brick", "--size", "96x64", "--threads", "1", "-o", "one.png",
                       "--normal-map", "one-n.png"}, dir), 0);
    ASSERT_EQ(texhost({"render", mason, "--preset", "red brick", "--size", "96x64", "--threads", "5", "-o", "five.png",
                       "--normal-map", "five-n.png"}, dir), 0);
    ASSERT_EQ(texhost({"render", mason, "--preset", "red brick", "--size", "96x64", "--crop", "10,7,33,21", "-o",
                       "tile.png", "--normal-map", "tile-n.png"}, dir), 0);
    const testsupport::PngImage one = testsupport::read_png(dir / "one.png");
    ASSERT_EQ(one.width, 96);
    ASSERT_EQ(one.channels, 3);  // the base colour
    EXPECT_EQ(one.samples, testsupport::read_png(dir / "five.png").samples);
    EXPECT_EQ(testsupport::read_png(dir / "one-n.png").samples, testsupport::read_png(dir / "five-n.png").samples);
    expect_window(one, testsupport::read_png(dir / "tile.png"), 10, 7);
    expect_window(testsupport::read_png(dir / "one-n.png"), testsupport::read_png(dir / "tile-n.png"), 10, 7);
}

TEST(LayeredRender, OpenExrHoldsHeightAndColourAndTheLookReadsBack) {
    const fs::path dir = scratch("exr");
    const std::string mason = plugin("masontex");
    ASSERT_EQ(texhost({"render", mason, "--preset", "cobblestone", "--size", "40", "-o", "a.exr", "--save-params",
                       "look.json"}, dir), 0);
    const testsupport::ExrImage exr = testsupport::read_exr(dir / "a.exr");
    EXPECT_EQ(exr.channels, (std::set<std::string>{"B", "G", "R", "Y"}));
    for (const float y : exr.data.at("Y")) {
        ASSERT_GE(y, 0.0f);
        ASSERT_LE(y, 1.0f);
    }
    ASSERT_EQ(texhost({"render", mason, "--params", "look.json", "--size", "40", "-o", "b.exr"}, dir), 0);
    EXPECT_EQ(testsupport::read_exr(dir / "b.exr").data, exr.data);
}

TEST(HostAntialiasing, PlainRendersTakeAaForAnyCrop) {
    const fs::path dir = scratch("aa");
    const std::string weave = plugin("loomtex");
    ASSERT_EQ(texhost({"render", weave, "--size", "64", "--aa", "3", "-o", "whole.png"}, dir), 0);
    ASSERT_EQ(texhost({"render", weave, "--size", "64", "--aa", "3", "--crop", "5,9,20,30", "-o", "tile.png"}, dir), 0);
    ASSERT_EQ(texhost({"render", weave, "--size", "64", "-o", "plain.png"}, dir), 0);
    const testsupport::PngImage whole = testsupport::read_png(dir / "whole.png");
    expect_window(whole, testsupport::read_png(dir / "tile.png"), 5, 9);
    EXPECT_NE(whole.samples, testsupport::read_png(dir / "plain.png").samples);
    for (const char* bad : {"0", "9", "2.5", "x"}) {
        std::string err;
        EXPECT_EQ(texhost({"render", weave, "--size", "8", "--aa", bad, "-o", "bad.png"}, dir, &err), 1) << bad;
        EXPECT_NE(err.find("bad --aa"), std::string::npos) << err;
    }
}

}  // namespace
