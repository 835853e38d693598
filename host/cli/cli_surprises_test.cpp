// The command line without silent surprises: one row per surprise a new user met on the command line, with the
// answer texhost now gives (exit status, the exact words of its message, and where it says so, the same bytes as
// the command it means). Each row runs the texhost program as a user runs it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/image_files.h"
#include "tests/support/plugin_test_support.h"
#include "tests/support/test_files.h"

namespace {

namespace fs = std::filesystem;
using testsupport::slurp;

using Outcome = testsupport::CapturedRun;

// Runs texhost with `args` in folder `cwd`, standard output and error captured.
Outcome texhost(const std::vector<std::string>& args, const fs::path& cwd) {
    std::vector<std::string> argv{TEXHOST_BIN};
    argv.insert(argv.end(), args.begin(), args.end());
    testsupport::ChildOptions options;
    options.cwd = cwd;
    return testsupport::run_captured(argv, options);
}

// A fresh, empty folder for one test.
fs::path scratch(const std::string& name) { return testsupport::scratch_dir("cli_surprises_" + name); }

std::string typed(const std::vector<std::string>& args) {
    std::string line = "texhost";
    for (const std::string& a : args) line += " " + a;
    return line;
}

// One surprise and its answer.
struct Row {
    const char* seen;                // what the user met before
    std::vector<std::string> args;   // what the user types (plug-ins by name, files in a scratch folder)
    int status;                      // the exit status now
    std::vector<const char*> err;    // every piece that standard error holds, word for word ({}: nothing at all)
    const char* out = "";            // a piece of standard output
    std::vector<std::string> same_as = {};  // a command whose "b.png" must hold the bytes of this one's "a.png"
    const char* not_in_err = nullptr;       // words that must not be on standard error
};

TEST(CliSurprises, EveryRowIsAnswered) {
    const fs::path dir = scratch("table");
    const std::vector<Row> rows = {
        // "Pattern" is a number from 0 to 511: a 3 x 3 weave diagram nobody can edit by number.
        {"-p Pattern takes only a number",
         {"render", "loomtex", "--size", "24", "-o", "a.png", "-p", "Pattern=..x/.x./x.."}, 0, {}, "",
         {"render", "loomtex", "--size", "24", "-o", "b.png", "-p", "Pattern=273"}},
        {"-p Pattern: the default's diagram",
         {"render", "loomtex", "--size", "24", "-o", "a.png", "-p", "Pattern=xx./.x./..x"}, 0, {}, "",
         {"render", "loomtex", "--size", "24", "-o", "b.png"}},
        {"-p Pattern: a malformed diagram",
         {"render", "loomtex", "--size", "8", "-o", "a.png", "-p", "Pattern=x.x/.x."}, 1,
         {"texhost render: bad value 'x.x/.x.' for \"Pattern\": expected a whole number from 0 to 511 or a 3 x 3 "
          "diagram such as xx./.x./..x (top row first, x where the bit is set)"}},
        {"texhost info shows Pattern as a number only",
         {"info", "loomtex"}, 0, {}, "The default, 212:\n    x x .\n    . x .\n    . . x\nas text: -p \"Pattern=xx./.x./..x\""},
        {"nothing tells a client which slot is a diagram",
         {"info", "loomtex", "--json"}, 0, {}, "\"diagram_slots\": [\n    8\n  ]"},

        // Three "seeds" confuse: --seed changes nothing without "OSA".
        {"--seed without OSA changes nothing, silently",
         {"render", "graintex", "--size", "16", "-o", "a.png", "--seed", "12345"}, 0,
         {"texhost: warning: --seed changes nothing here: it seeds the jitter of \"OSA\" oversampling, and \"OSA\" is 1 "
          "(set -p \"OSA=4\" to oversample); the noise's own seed is the parameter \"Seed\" (-p \"Seed=N\", 0 to 255)"},
         "", {"render", "graintex", "--size", "16", "-o", "b.png", "--seed", "0"}},
        {"--seed on a plug-in that never oversamples",
         {"render", "masontex", "--size", "8", "-o", "a.png", "--seed", "3"}, 0,
         {"--seed changes nothing here: it seeds the jitter of \"OSA\" oversampling, and MasonTex has no \"OSA\" and "
          "takes one sample a pixel; another part of the noise is shown by --z"}},
        {"--seed with --no-antialias",
         {"render", "graintex", "--size", "8", "-o", "a.png", "-p", "OSA=4", "--no-antialias", "--seed", "3"}, 0,
         {"and --no-antialias passes no pixel extent to jitter across"}},
        {"--seed with OSA does change the picture: no warning",
         {"render", "graintex", "--size", "8", "-o", "a.png", "-p", "OSA=4", "--seed", "3"}, 0, {}},
        {"the Seed parameter wraps at 256 without a word",
         {"render", "vaportex", "--size", "8", "-o", "a.png", "-p", "Seed=300"}, 0,
         {"texhost: warning: \"Seed\" = 300 lies outside its range 0 to 255; it is passed on unchanged (the noise "
          "repeats every 256 seeds: this is Seed 44)"},
         "", {"render", "vaportex", "--size", "8", "-o", "b.png", "-p", "Seed=44"}},
        {"a negative Seed", {"render", "vaportex", "--size", "8", "-o", "a.png", "-p", "Seed=-1"}, 0,
         {"(the noise repeats every 256 seeds: this is Seed 255)"}, "",
         {"render", "vaportex", "--size", "8", "-o", "b.png", "-p", "Seed=255"}},
        {"--help does not tell the seeds apart",
         {"render", "--help"}, 0, {},
         "Three things are called a seed, and each changes something else:\n  --seed N       the jitter of \"OSA\" oversampling"},
        {"texhost info does not tell the seeds apart",
         {"info", "vaportex"}, 0, {},
         "seeds: --seed changes nothing (no \"OSA\": one sample a pixel); \"Seed\" picks one of 256 variants of the noise "
         "(Seed 256 is Seed 0 again); --z Z shows another slice of the same noise."},

        // --tilable: no suggestion; --normalmap n.png: reported in reversed order; -p Tiles X=4: no hint.
        {"--tilable gets no suggestion",
         {"render", "vaportex", "-o", "a.png", "--tilable"}, 2,
         {"texhost render: unknown option or argument '--tilable' (did you mean '--tileable'?) (see texhost render --help)"}},
        {"--normalmap n.png is reported backwards",
         {"render", "vaportex", "-o", "a.png", "--normalmap", "n.png"}, 2,
         {"texhost render: unknown options or arguments '--normalmap' 'n.png' (did you mean '--normal-map' for "
          "'--normalmap'?)"}},
        {"a mistyped option with its value joined by '='",
         {"render", "vaportex", "-o", "a.png", "--bitdepth=16"}, 2, {"(did you mean '--bit-depth'?)"}},
        {"-p Tiles X=4 without quotes gets no hint",
         {"render", "masontex", "-o", "a.png", "-p", "Tiles", "X=4"}, 1,
         {"texhost render: parameter assignment 'Tiles' has no '=' (expected NAME=VALUE; a name with a space is quoted "
          "whole: -p \"Tiles X=4\")"}},

        // --size 1024x512 stretches; 1k refused; inverted regions taken; --exr-compression with a PNG is silent.
        {"--size 64x32 stretches the texture 2:1",
         {"render", "vaportex", "--size", "64x32", "-o", "a.png"}, 0, {}, "",
         {"render", "vaportex", "--size", "64x32", "-o", "b.png", "--region", "-1,-0.5,1,0.5"}},
        {"--size 64x32 --tileable: a tile must hold the whole period, so it is stretched, and says so",
         {"render", "vaportex", "--size", "64x32", "--tileable", "-o", "a.png"}, 0,
         {"texhost: warning: the 64x32 image is stretched to hold the whole region on both sides, so that its wrapped "
          "noise tiles (give --region to choose what it shows)"},
         "", {"render", "vaportex", "--size", "64x32", "--tileable", "-o", "b.png", "--region", "-1,-1,1,1"}},
        {"--size 64x32 with only Wrap X on: x is not cut, so the aspect is kept",
         {"render", "vaportex", "--size", "64x32", "-p", "Wrap X=on", "-o", "a.png"}, 0, {}, "",
         {"render", "vaportex", "--size", "64x32", "-p", "Wrap X=on", "-o", "b.png", "--region", "-1,-0.5,1,0.5"}},
        {"--size 1k is refused",
         {"render", "vaportex", "--size", "1k", "--crop", "1000,1000,8,8", "-o", "a.png"}, 0, {}, "",
         {"render", "vaportex", "--size", "1024x1024", "--crop", "1000,1000,8,8", "-o", "b.png"}},
        {"--size 2k is refused", {"render", "vaportex", "--size", "2kx1k", "--crop", "0,0,4,4", "-o", "a.png"}, 0, {}},
        {"--region 1,1,0,0 is taken silently",
         {"render", "vaportex", "--size", "8", "--region", "1,1,0,0", "-o", "a.png"}, 1,
         {"texhost render: bad --region '1,1,0,0': it is inverted (X1 must be above X0 and Y1 above Y0: the "
          "lower-left corner comes first)"}},
        {"--value-range 1,0 is taken silently: it inverts, and --help says so",
         {"render", "--help"}, 0, {}, "HI below LO inverts the image"},
        {"--value-range 0.5,0.5 is empty",
         {"render", "vaportex", "--size", "8", "--value-range", "0.5,0.5", "-o", "a.png"}, 1,
         {"bad --value-range '0.5,0.5' (expected LO,HI, two different finite numbers)"}},
        {"--exr-compression with a PNG gives no warning",
         {"render", "vaportex", "--size", "8", "-o", "a.png", "--exr-compression", "piz"}, 0,
         {"texhost: warning: --exr-compression applies to OpenEXR images, and no .exr file is written"}},
        {"--half and --exr-compression with a PNG: one warning each",
         {"render", "vaportex", "--size", "8", "-o", "a.png", "--half", "--exr-compression", "piz"}, 0,
         {"warning: --half applies to OpenEXR images", "warning: --exr-compression applies to OpenEXR images"}},
        {"--bit-depth with OpenEXR files only",
         {"render", "vaportex", "--size", "8", "-o", "a.exr", "--normal-map", "n.exr", "--bit-depth", "16"}, 0,
         {"texhost: warning: --bit-depth applies to PNG images; 'a.exr' is OpenEXR (32-bit float) and so is the normal map"}},
        {"--bit-depth with a PNG normal map applies to it: no warning",
         {"render", "vaportex", "--size", "8", "-o", "a.exr", "--normal-map", "n.png", "--bit-depth", "16"}, 0, {}},
        {"--value-range with an OpenEXR image and no ramp",
         {"render", "vaportex", "--size", "8", "-o", "a.exr", "--value-range", "0.2,0.8"}, 0,
         {"texhost: warning: --value-range shapes PNG images and ramp colours; 'a.exr' holds the values as they are, and "
          "has no --ramp"}},
        {"--normal-strength and --normal-y-down without a normal map: one warning each",
         {"render", "vaportex", "--size", "8", "-o", "a.png", "--normal-strength", "2", "--normal-y-down"}, 0,
         {"warning: --normal-y-down shapes the normal map, but no --normal-map is written",
          "warning: --normal-strength shapes the normal map, but no --normal-map is written"}},
        {"--normal-from with nothing that holds normals",
         {"render", "vaportex", "--size", "8", "-o", "a.png", "--normal-from", "analytic"}, 0,
         {"texhost: warning: --normal-from chooses the normals of a normal map or of an OpenEXR image's N channels, and "
          "this render writes neither"}},
        {"--normal-from for an OpenEXR image with the plug-in's normals: no warning",
         {"render", "masontex", "--size", "8", "-o", "a.exr", "--normal-from", "height"}, 0, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.seen);
        SCOPED_TRACE(typed(row.args));
        const Outcome run = texhost(row.args, dir);
        EXPECT_EQ(run.status, row.status) << run.err;
        if (row.err.empty()) {
            EXPECT_EQ(run.err, "");
        }
        for (const char* piece : row.err) EXPECT_NE(run.err.find(piece), std::string::npos) << "stderr: " << run.err;
        // Every message and warning is one line of its own.
        EXPECT_EQ(static_cast<std::size_t>(std::count(run.err.begin(), run.err.end(), '\n')), row.err.size()) << run.err;
        EXPECT_NE(run.out.find(row.out), std::string::npos) << "stdout: " << run.out;
        if (!row.same_as.empty()) {
            const Outcome other = texhost(row.same_as, dir);
            ASSERT_EQ(other.status, 0) << typed(row.same_as) << "\n" << other.err;
            const std::string a = slurp(dir / "a.png"), b = slurp(dir / "b.png");
            EXPECT_FALSE(a.empty());
            EXPECT_EQ(a, b) << "not the bytes of " << typed(row.same_as);
        }
        for (const char* f : {"a.png", "b.png", "a.exr", "n.exr", "n.png"}) fs::remove(dir / f);
    }
}

// The image a 2:1 size shows, checked pixel by pixel: the default square's middle half, one texture unit as many
// pixels across as down; a --region given is used as it is, stretched or not.
TEST(CliSurprises, NonSquareSizeKeepsTheAspectUnlessARegionIsGiven) {
    const fs::path dir = scratch("aspect");
    ASSERT_EQ(texhost({"render", "vaportex", "--size", "64x32", "-o", "wide.exr"}, dir).status, 0);
    ASSERT_EQ(texhost({"render", "vaportex", "--size", "64", "-o", "square.exr"}, dir).status, 0);
    ASSERT_EQ(texhost({"render", "vaportex", "--size", "64x32", "--region", "-1,-1,1,1", "-o", "stretched.exr"}, dir).status, 0);
    ASSERT_EQ(texhost({"render", "vaportex", "--size", "32x64", "-o", "tall.exr"}, dir).status, 0);
    const auto wide = testsupport::read_exr(dir / "wide.exr");
    const auto square = testsupport::read_exr(dir / "square.exr");
    const auto stretched = testsupport::read_exr(dir / "stretched.exr");
    const auto tall = testsupport::read_exr(dir / "tall.exr");
    ASSERT_EQ(wide.width, 64);
    ASSERT_EQ(wide.height, 32);
    // Row j of the wide image is row 16 + j of the square one: the same points, y from 0.5 down to -0.5.
    for (int j = 0; j < 32; ++j)
        for (int i = 0; i < 64; ++i) {
            ASSERT_EQ(wide.at("Y", i, j), square.at("Y", i, 16 + j)) << i << "," << j;
            ASSERT_EQ(tall.at("Y", j, i), square.at("Y", 16 + j, i)) << j << "," << i;
        }
    EXPECT_NE(stretched.data, wide.data) << "--region is taken as given";

    // A look saved from a wide render holds the region it showed, and renders the same bytes again.
    ASSERT_EQ(texhost({"render", "vaportex", "--size", "64x32", "-o", "w.png", "--save-params", "w.json"}, dir).status, 0);
    EXPECT_NE(slurp(dir / "w.json").find("-0.5"), std::string::npos) << slurp(dir / "w.json");
    ASSERT_EQ(texhost({"render", "vaportex", "--size", "64x32", "-o", "w2.png", "--params", "w.json"}, dir).status, 0);
    EXPECT_EQ(slurp(dir / "w.png"), slurp(dir / "w2.png"));
}

// The gallery shows a non-square size as `render` does, so the command on each card gives that card's bytes.
TEST(CliSurprises, GalleryCardsOfANonSquareSizeRenderAgainByTheirCommand) {
    const fs::path dir = scratch("gallery");
    fs::create_directories(dir / "p");
    fs::copy_file(testsupport::plugin_path("vaportex"), dir / "p" / "vaportex.so");
    const Outcome gallery = texhost({"gallery", "p", "-o", "g", "--size", "32x16", "-q"}, dir);
    ASSERT_EQ(gallery.status, 0) << gallery.err;
    const std::string command = "texhost render p/vaportex.so --size 32x16 -o 00-defaults.png";
    ASSERT_NE(slurp(dir / "g" / "index.html").find(command), std::string::npos) << "the card's command";
    ASSERT_EQ(texhost({"render", "p/vaportex.so", "--size", "32x16", "-o", "again.png", "--normal-map", "again-n.png"}, dir).status, 0);
    EXPECT_EQ(slurp(dir / "again.png"), slurp(dir / "g" / "vaportex" / "00-defaults.png"));
    EXPECT_EQ(slurp(dir / "again-n.png"), slurp(dir / "g" / "vaportex" / "00-defaults-normal.png"));
    // And it is the texture's middle half, not the whole square squeezed.
    ASSERT_EQ(texhost({"render", "p/vaportex.so", "--size", "32x16", "--region", "-1,-1,1,1", "-o", "squeezed.png"}, dir).status, 0);
    EXPECT_NE(slurp(dir / "squeezed.png"), slurp(dir / "g" / "vaportex" / "00-defaults.png"));
}

}  // namespace
