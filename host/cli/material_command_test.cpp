// texhost render --material, run as a user runs it: the set's images hold the same samples as the ordinary
// render's value image and normal map of the same look, the DirectX map is the --normal-y-down one, and the
// options that cannot go with a material set are refused with one line each.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/image_files.h"
#include "tests/support/test_files.h"

namespace {

namespace fs = std::filesystem;

using Outcome = testsupport::CapturedRun;

// A fresh, empty folder for one test.
fs::path scratch(const std::string& name) { return testsupport::scratch_dir("material_command_" + name); }

// texhost with `args` in folder `dir`, its standard output and error captured.
Outcome texhost(const std::vector<std::string>& args, const fs::path& dir) {
    std::vector<std::string> argv{TEXHOST_BIN};
    argv.insert(argv.end(), args.begin(), args.end());
    testsupport::ChildOptions options;
    options.cwd = dir;
    return testsupport::run_captured(argv, options);
}

std::set<std::string> names_in(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
    return names;
}

// The largest difference between two images' samples at one place (a failure, and a large figure, when their
// sizes differ).
int largest_difference(const testsupport::PngImage& a, const testsupport::PngImage& b) {
    EXPECT_EQ(a.samples.size(), b.samples.size());
    if (a.samples.size() != b.samples.size()) return 1 << 30;
    int most = 0;
    for (std::size_t k = 0; k < a.samples.size(); ++k)
        most = std::max(most, std::abs(static_cast<int>(a.samples[k]) - static_cast<int>(b.samples[k])));
    return most;
}

// A look of one plug-in: the set's maps come from its one render.
const std::vector<std::string> kLook = {"masontex", "--ramp", "brick", "--size", "48x32", "-q"};

std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string>& more) {
    args.insert(args.begin(), "render");
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

// The set against the ordinary render of the same look: the height is the 16-bit grey value image, the normal
// map the --normal-map one, sample for sample; the base colour the ramp's colour within one level (the set goes
// through a float in linear light, the value image straight to sRGB).
TEST(MaterialCommand, TheSetHoldsTheLooksRender) {
    const fs::path dir = scratch("same");
    const fs::path set = dir / "set";
    ASSERT_EQ(texhost(with(kLook, {"--material", set.string()}), dir).status, 0);
    EXPECT_EQ(names_in(set), (std::set<std::string>{"base_colour.png", "height.png", "height.exr", "roughness.png",
                                                    "metallic_roughness.png", "normal_opengl.png", "material.gltf",
                                                    "material.bin", "material.mtlx"}));
    const Outcome grey = texhost({"render", "masontex", "--size", "48x32", "-q", "-o", (dir / "h.png").string(), "--bit-depth", "16"}, dir);
    ASSERT_EQ(grey.status, 0) << grey.err;
    ASSERT_EQ(texhost(with(kLook, {"-o", (dir / "c.png").string(), "--normal-map", (dir / "n.png").string()}), dir).status,
              0);

    const auto height = testsupport::read_png(set / "height.png");
    const auto value = testsupport::read_png(dir / "h.png");
    ASSERT_EQ(height.width, 48);
    ASSERT_EQ(height.height, 32);
    EXPECT_EQ(height.samples, value.samples);
    EXPECT_EQ(testsupport::read_png(set / "normal_opengl.png").samples, testsupport::read_png(dir / "n.png").samples);
    const auto base = testsupport::read_png(set / "base_colour.png");
    const auto colour = testsupport::read_png(dir / "c.png");
    EXPECT_LE(largest_difference(base, colour), 1);
    // The relief is there: not every normal is flat.
    const auto normal = testsupport::read_png(set / "normal_opengl.png");
    EXPECT_NE(std::set<unsigned>(normal.samples.begin(), normal.samples.end()).size(), 2u);
}

// A layered preset's set holds the composed look: its base colour is the colour image `-o` writes of the same
// preset (within one level: the set encodes from linear floats), not the base layer's ramp alone.
TEST(MaterialCommand, ALayeredPresetsSetHoldsTheComposedLook) {
    const fs::path dir = scratch("layered");
    const std::vector<std::string> look = {"masontex", "--preset", "red brick", "--size", "48x32", "-q"};
    ASSERT_EQ(texhost(with(look, {"--material", (dir / "set").string()}), dir).status, 0);
    ASSERT_EQ(texhost(with(look, {"-o", (dir / "c.png").string()}), dir).status, 0);
    ASSERT_EQ(texhost(with({"masontex", "--ramp", "brick", "--size", "48x32", "-q"}, {"--material", (dir / "one").string()}), dir).status, 0);
    const auto base = testsupport::read_png(dir / "set" / "base_colour.png");
    const auto colour = testsupport::read_png(dir / "c.png");
    EXPECT_LE(largest_difference(base, colour), 1);
    EXPECT_NE(base.samples, testsupport::read_png(dir / "one" / "base_colour.png").samples);
}

TEST(MaterialCommand, DirectXIsTheGreenDownMap) {
    const fs::path dir = scratch("directx");
    const fs::path set = dir / "set";
    const Outcome o = texhost(with(kLook, {"--material", set.string(), "--normal-convention", "DirectX",
                                           "--save-params", (dir / "look.json").string()}),
                              dir);
    ASSERT_EQ(o.status, 0) << o.err;
    ASSERT_EQ(texhost(with(kLook, {"-o", (dir / "v.png").string(), "--normal-map", (dir / "n.png").string(),
                                   "--normal-y-down"}),
                      dir)
                  .status,
              0);
    EXPECT_EQ(testsupport::read_png(set / "normal_directx.png").samples, testsupport::read_png(dir / "n.png").samples);
    EXPECT_NE(testsupport::read_png(set / "normal_opengl.png").samples, testsupport::read_png(dir / "n.png").samples);
    // The saved look file gives the same set again.
    const fs::path again = dir / "again";
    const Outcome from_file = texhost({"render", "masontex", "--params", (dir / "look.json").string(), "--size", "48x32",
                                       "-q", "--material", again.string(), "--normal-convention", "directx"},
                                      dir);
    ASSERT_EQ(from_file.status, 0) << from_file.err;
    for (const std::string& name : names_in(set)) {
        std::ifstream a(set / name, std::ios::binary), b(again / name, std::ios::binary);
        EXPECT_TRUE(std::equal(std::istreambuf_iterator<char>(a), std::istreambuf_iterator<char>(),
                               std::istreambuf_iterator<char>(b), std::istreambuf_iterator<char>()))
            << name;
    }
    EXPECT_EQ(names_in(again), names_in(set));
}

TEST(MaterialCommand, RefusesWhatCannotGoWithASet) {
    const fs::path dir = scratch("refused");
    std::ofstream(dir / "plain") << "x";
    const std::string set = (dir / "set").string();
    struct Case {
        std::vector<std::string> more;
        const char* message;
    };
    const Case cases[] = {
        {{}, "--output is required (or --material DIR for a material set)"},
        {{"--material", set, "-o", (dir / "v.png").string()}, "-o is not taken with --material"},
        {{"--material", set, "--normal-map", (dir / "n.png").string()}, "--normal-map is not taken with --material"},
        {{"--material", set, "--normal-convention", "metal"}, "bad --normal-convention 'metal' (opengl or directx)"},
        {{"--material", set, "--normal-y-down", "--normal-convention", "opengl"}, "contradict each other"},
        {{"--material", (dir / "plain").string()}, "it is not a folder"},
        {{"--material", set, "--save-params", set + "/material.gltf"}, "--save-params names a file of the material set"},
    };
    for (const Case& c : cases) {
        const Outcome o = texhost(with(kLook, c.more), dir);
        EXPECT_EQ(o.status, 1) << c.message;
        EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
        EXPECT_FALSE(fs::exists(set)) << c.message;
    }
}

}  // namespace
