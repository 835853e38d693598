// The texhost program, run as a user runs it: descriptions, renders read back with libpng and OpenEXR and compared
// with direct calls into the plug-ins, tiling, parameter parsing and its errors, threads, seeded oversampling,
// the temporary-file guarantee and the gallery.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ImfChannelList.h>
#include <ImfHeader.h>
#include <ImfInputFile.h>
#include <Imath/half.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

#include "host/image/image_io.h"
#include "host/render/renderer.h"
#include "host/plugin/thread_rand.h"
#include "tests/support/child_process.h"
#include "tests/support/image_files.h"
#include "tests/support/plugin_test_support.h"
#include "tests/support/test_files.h"

namespace {

namespace fs = std::filesystem;
using testsupport::slurp;

// ---------------------------------------------------------------------------------------------------------------
// Running the program

using Outcome = testsupport::CapturedRun;

// A fresh, empty folder for one test.
fs::path scratch(const std::string& name) { return testsupport::scratch_dir("texhost_test_" + name); }

// texhost's argument vector: the binary, then `args`.
std::vector<std::string> texhost_argv(const std::vector<std::string>& args) {
    std::vector<std::string> argv{TEXHOST_BIN};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

// Runs texhost with `args` in folder `cwd`; `file_size_limit` >= 0 caps the size of any file it writes (a write past
// it fails with EFBIG).
Outcome texhost(const std::vector<std::string>& args, const fs::path& cwd, long file_size_limit = -1) {
    testsupport::ChildOptions options;
    options.cwd = cwd;
    options.file_size_limit = file_size_limit;
    // Under AddressSanitizer a plug-in's SIGSEGV must kill its worker as it does in a normal build, rather than be
    // turned into a sanitizer report and an exit status.
    options.environment = {{"ASAN_OPTIONS", ":handle_segv=0"}};
    return testsupport::run_captured(texhost_argv(args), options);
}

// The cells of a table line: text separated by two or more blanks.
std::vector<std::string> columns(const std::string& line) {
    std::vector<std::string> cells;
    std::size_t k = line.find_first_not_of(' ');
    while (k != std::string::npos) {
        std::size_t end = line.find("  ", k);
        cells.push_back(line.substr(k, end == std::string::npos ? std::string::npos : end - k));
        k = end == std::string::npos ? end : line.find_first_not_of(' ', end);
    }
    return cells;
}

std::string plugin(const char* name) { return testsupport::plugin_path(name).string(); }

// The files in a folder (names only), sorted.
std::vector<std::string> listing(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// ---------------------------------------------------------------------------------------------------------------
// Reading images back with the libraries that wrote them (tests/support/image_files.h)

using Png = testsupport::PngImage;
using Exr = testsupport::ExrImage;
using testsupport::read_exr;
using testsupport::read_png;

// The documented pixel-centre mapping, written out here on its own.
Float3 centre(double x0, double y0, double x1, double y1, float z, int w, int h, int i, int j) {
    return Float3{static_cast<float>(x0 + (x1 - x0) * (i + 0.5) / w), static_cast<float>(y1 - (y1 - y0) * (j + 0.5) / h), z};
}

unsigned grey(double v, double full) { return static_cast<unsigned>(std::lround(std::clamp(v, 0.0, 1.0) * full)); }

// ---------------------------------------------------------------------------------------------------------------

TEST(TexhostInfo, TableListsSubtypesAndEveryParameter) {
    const fs::path dir = scratch("info_table");
    const Outcome run = texhost({"info", plugin("masontex")}, dir);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_NE(run.out.find("MasonTex"), std::string::npos);
    EXPECT_NE(run.out.find("sub-types: 0 \"Shift\", 1 \"Tile\""), std::string::npos) << run.out;
    // Header, then one row per parameter: slot, kind, quoted name, default, min, max, tip, and the description
    // from the plug-in's file (columns at least two blanks apart; an empty tip leaves no cell).
    std::set<std::vector<std::string>> rows;
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);) rows.insert(columns(line));
    const std::vector<std::vector<std::string>> expected = {
        {"slot", "kind", "name", "default", "min", "max", "tip", "description"},
        {"0", "int", "\"Noise Depth\"", "2", "0", "6", "Layers of noise detail"},
        {"3", "switch", "\"Analytic BumpMp\"", "on", "0", "1", "Generate Analytic Bump Map", "Hands out the texture's"},
        {"7", "float", "\"Space width\"", "0.1", "0", "0.45", "Half the width of a mortar joint"},
        {"11", "int", "\"Tiles Y\"", "1", "1", "20", "Rows of bricks or tiles"},
    };
    // Every cell exactly, the description by its start.
    const auto found = [&](const std::vector<std::string>& want) {
        return std::any_of(rows.begin(), rows.end(), [&](const std::vector<std::string>& row) {
            if (row.size() != want.size()) return false;
            for (std::size_t k = 0; k + 1 < want.size(); ++k)
                if (row[k] != want[k]) return false;
            return row.back().starts_with(want.back());
        });
    };
    for (const auto& row : expected) EXPECT_TRUE(found(row)) << row[0] << " " << row[2] << "\n" << run.out;

    // A bare name finds the plug-in beside the program (the build tree's plugins/).
    const Outcome by_name = texhost({"info", "masontex"}, dir);
    EXPECT_EQ(by_name.status, 0) << by_name.err;
    EXPECT_NE(by_name.out.find("MasonTex"), std::string::npos);
}

TEST(TexhostInfo, JsonDescribesTheDescriptor) {
    const fs::path dir = scratch("info_json");
    const Outcome run = texhost({"info", plugin("veintex"), "--json"}, dir);
    ASSERT_EQ(run.status, 0) << run.err;
    const nlohmann::json j = nlohmann::json::parse(run.out);
    EXPECT_EQ(j["file"], plugin("veintex"));
    EXPECT_EQ(j["display_name"], "VeinTex");
    EXPECT_EQ(j["subtypes"], nlohmann::json::array());
    ASSERT_EQ(j["params"].size(), 12u);
    EXPECT_EQ(j["params"][9], (nlohmann::json{{"slot", 9}, {"type_code", 0x1480}, {"type_code_hex", "0x1480"},
                                              {"kind", "blank"}, {"name", " "}, {"default", 0}, {"min", 0},
                                              {"max", 0}, {"default_slot_value", 0}, {"tip", ""},
                                              {"description", ""}}));
    const nlohmann::json& turbulance = j["params"][7];
    EXPECT_EQ(turbulance["name"], "Turbulance");
    EXPECT_EQ(turbulance["kind"], "float");
    EXPECT_EQ(turbulance["default"], 5.0);
    EXPECT_EQ(turbulance["max"], 20.0);
    EXPECT_EQ(j["params"][6]["tip"], "Random seed");
    EXPECT_TRUE(j["params"][8]["description"].get<std::string>().starts_with("How much of each band stays flat"))
        << j["params"][8];
    for (std::size_t k = 0; k < 12; ++k) EXPECT_EQ(j["params"][k]["slot"], k);

    const Outcome sub = texhost({"info", plugin("graintex"), "--json"}, dir);
    ASSERT_EQ(sub.status, 0) << sub.err;
    const nlohmann::json g = nlohmann::json::parse(sub.out);
    EXPECT_EQ(g["subtypes"], (nlohmann::json{"Bands", "Rings", "Vertical"}));
    // The slots a client treats apart, by number: the bump switch, and the sample count where there is one.
    EXPECT_EQ(j["bump_slot"], 3);
    EXPECT_EQ(j["osa_slot"], nullptr);
    EXPECT_EQ(g["bump_slot"], 3);
    EXPECT_EQ(g["osa_slot"], 9);
}

TEST(TexhostRender, PixelsEqualDirectCallsAtThePixelCentres) {
    const fs::path dir = scratch("pixels");
    const double x0 = -0.5, y0 = -0.25, x1 = 1.5, y1 = 0.75;
    const float z = 0.3f;
    const int w = 24, h = 16;
    const std::vector<std::string> common = {"--size", "24x16", "--region", "-0.5,-0.25,1.5,0.75", "--z", "0.3",
                                             "--subtype", "Tile", "-p", "Turbulance=2.5", "-p", "Noise Depth=3"};
    auto args = [&](std::vector<std::string> more) {
        std::vector<std::string> a = {"render", plugin("masontex")};
        a.insert(a.end(), common.begin(), common.end());
        a.insert(a.end(), more.begin(), more.end());
        return a;
    };
    // (--normal-from only where normals are written: anywhere else it is warned about.)
    for (const auto& more : {std::vector<std::string>{"-o", "v.exr", "--normal-from", "analytic"},
                             {"-o", "v8.png", "--normal-map", "n.png", "--normal-from", "analytic"},
                             {"-o", "v16.png", "--bit-depth", "16"}}) {
        const Outcome run = texhost(args(more), dir);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "") << "nothing on a non-terminal stderr";
    }
    EXPECT_EQ(listing(dir), (std::vector<std::string>{"n.png", "v.exr", "v16.png", "v8.png"})) << "no temporaries left";

    const Exr exr = read_exr(dir / "v.exr");
    const Png v8 = read_png(dir / "v8.png"), v16 = read_png(dir / "v16.png"), normal = read_png(dir / "n.png");
    ASSERT_EQ(exr.width, w);
    ASSERT_EQ(exr.height, h);
    EXPECT_EQ(exr.channels, (std::set<std::string>{"Y", "N.X", "N.Y", "N.Z"}));
    ASSERT_EQ(v8.width, w);
    ASSERT_EQ(v8.height, h);
    EXPECT_EQ(v8.bit_depth, 8);
    EXPECT_EQ(v8.channels, 1);
    EXPECT_EQ(v16.bit_depth, 16);
    EXPECT_EQ(normal.channels, 3);

    const texhost::Plugin direct = testsupport::open_plugin("masontex");
    texhost::ParamValues params = direct.default_params();
    params[6].f = 2.5f;  // Turbulance
    params[0].i = 3;     // Noise Depth
    const std::pair<int, int> chosen[] = {{0, 0}, {w - 1, 0}, {0, h - 1}, {w - 1, h - 1}, {11, 7}, {5, 12}, {19, 3}};
    for (const auto& [i, j] : chosen) {
        const texhost::Sample s = direct.evaluate(1, params, centre(x0, y0, x1, y1, z, w, h, i, j));
        ASSERT_EQ(s.return_code, 2);
        EXPECT_EQ(exr.at("Y", i, j), s.value) << i << "," << j;
        EXPECT_EQ(exr.at("N.X", i, j), s.normal.x);
        EXPECT_EQ(exr.at("N.Y", i, j), s.normal.y);
        EXPECT_EQ(exr.at("N.Z", i, j), s.normal.z);
        EXPECT_EQ(v8.at(i, j), grey(s.value, 255.0));
        EXPECT_EQ(v16.at(i, j), grey(s.value, 65535.0));
        // Normal map: n = normalize(-p.x, -p.y, 1), +Y up the image, stored as (n * 0.5 + 0.5) * 255.
        const double nx = -static_cast<double>(s.normal.x), ny = -static_cast<double>(s.normal.y);
        const double len = std::sqrt(nx * nx + ny * ny + 1.0);
        const double n[3] = {nx / len, ny / len, 1.0 / len};
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(normal.at(i, j, c), (n[c] * 0.5 + 0.5) * 255.0, 0.5) << i << "," << j;
    }
}

TEST(TexhostRender, ProbeShowsTheMappingAndThePixelExtent) {
    // The probe's value is the x it was called at and its normal (y, z, x + y + z): the image shows the mapping.
    const fs::path dir = scratch("probe");
    const Outcome run = texhost({"render", plugin("test_probe_single"), "-o", "p.exr", "--size", "8x4", "--region", "-1,-1,1,1", "--z", "-2",
                                 "--normal-from", "analytic"},
                                dir);
    ASSERT_EQ(run.status, 0) << run.err;
    const Exr p = read_exr(dir / "p.exr");
    const float xs[8] = {-0.875f, -0.625f, -0.375f, -0.125f, 0.125f, 0.375f, 0.625f, 0.875f};
    const float ys[4] = {0.75f, 0.25f, -0.25f, -0.75f};  // row 0 at the top holds the largest y
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 8; ++i) {
            EXPECT_EQ(p.at("Y", i, j), xs[i]);
            EXPECT_EQ(p.at("N.X", i, j), ys[j]);
            EXPECT_EQ(p.at("N.Y", i, j), -2.0f);
        }

    // Oversampled: the jittered samples stay within one pixel's extent around the centre, and they do move.
    const Outcome osa = texhost({"render", plugin("test_probe_oversample"), "-o", "o.exr", "--size", "8x4", "--region", "-1,-1,1,1", "-p", "OSA=4",
                             "--threads", "1", "--seed", "3", "--normal-from", "analytic"},
                            dir);
    ASSERT_EQ(osa.status, 0) << osa.err;
    const Exr o = read_exr(dir / "o.exr");
    int moved_x = 0, moved_y = 0;
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 8; ++i) {
            const float x = o.at("Y", i, j), y = o.at("N.X", i, j);
            EXPECT_GE(x, xs[i] - 0.125f);  // pixel width 0.25, jitter weights in [-0.5, 0.5)
            EXPECT_LT(x, xs[i] + 0.125f);
            EXPECT_GE(y, ys[j] - 0.25f);  // pixel height 0.5
            EXPECT_LT(y, ys[j] + 0.25f);
            moved_x += x != xs[i];
            moved_y += y != ys[j];
        }
    EXPECT_GT(moved_x, 16);
    EXPECT_GT(moved_y, 16);
}

TEST(TexhostRender, WrappedRenderTilesSeamlessly) {
    // The column just right of the image (x = 1 + half a pixel) is the image's first column again, and the row just
    // below the bottom is its first row: the edges continue each other.
    const fs::path dir = scratch("tile");
    const int n = 32;
    const std::string step = std::to_string(2.0 / n);
    for (const char* name : {"vaportex", "veintex"}) {
        SCOPED_TRACE(name);
        for (bool wrap : {true, false}) {
            std::vector<std::string> flags = wrap ? std::vector<std::string>{"--tileable"} : std::vector<std::string>{};
            auto render = [&](const std::string& file, const std::string& size, const std::string& region) {
                std::vector<std::string> a = {"render", plugin(name), "-o", file, "--size", size, "--region", region};
                a.insert(a.end(), flags.begin(), flags.end());
                const Outcome run = texhost(a, dir);
                EXPECT_EQ(run.status, 0) << run.err;
                return read_exr(dir / file);
            };
            const Exr wide = render("wide.exr", "33x32", "-1,-1," + std::to_string(1.0 + 2.0 / n) + ",1");
            const Exr tall = render("tall.exr", "32x33", "-1," + std::to_string(-1.0 - 2.0 / n) + ",1,1");
            double seam = 0.0;
            for (int k = 0; k < n; ++k) {
                seam = std::max(seam, std::fabs(static_cast<double>(wide.at("Y", n, k)) - wide.at("Y", 0, k)));
                seam = std::max(seam, std::fabs(static_cast<double>(tall.at("Y", k, n)) - tall.at("Y", k, 0)));
            }
            if (wrap) EXPECT_LT(seam, 1e-4) << "the wrapped image repeats across its edges";
            else EXPECT_GT(seam, 1e-2) << "without the wraps the edges do not meet (the check can fail)";
        }
    }
}

TEST(TexhostRender, ParametersByNameParsedByTypeCode) {
    const fs::path dir = scratch("params");
    // Accepted: on/off switches, whole numbers, floats, slot numbers, case-insensitive names; values outside the
    // declared range are used unchanged, with a warning.
    const Outcome run = texhost({"render", plugin("vaportex"), "-o", "a.exr", "--size", "6x5", "--region", "-1,-1,1,1", "-p", "Hard Noise=on",
                             "-p", "noise depth=9", "-p", "#1=0.75", "-p", "Seed=3"},
                            dir);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("warning: \"Noise Depth\" = 9 lies outside its range 0 to 6"), std::string::npos) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;

    const texhost::Plugin direct = testsupport::open_plugin("vaportex");
    texhost::ParamValues params = direct.default_params();
    params[2].i = 1;
    params[0].i = 9;
    params[1].f = 0.75f;
    params[6].i = 3;
    const Exr a = read_exr(dir / "a.exr");
    for (int j = 0; j < 5; ++j)
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(a.at("Y", i, j), direct.evaluate(0, params, centre(-1, -1, 1, 1, 0, 6, 5, i, j)).value);

    EXPECT_EQ(texhost({"render", plugin("vaportex"), "-o", "q.png", "--size", "4", "-q", "-p", "Seed=300"}, dir).err, "")
        << "--quiet silences the range warning";
}

TEST(TexhostRender, ErrorsAreOneClearLine) {
    const fs::path dir = scratch("errors");
    std::ofstream(dir / "notes.so") << "not a library\n";
    fs::create_directories(dir / "locked");
    fs::permissions(dir / "locked", fs::perms::owner_read | fs::perms::owner_exec);
    const bool root = ::geteuid() == 0;  // root writes into any folder

    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    const std::string mason = plugin("masontex"), vein = plugin("veintex");
    const std::vector<Case> cases = {
        {{"render", "missing.so", "-o", "x.png"}, "cannot open plug-in 'missing.so': no such file"},
        {{"render", "notes.so", "-o", "x.png"}, "'notes.so' is not a loadable plug-in"},
        {{"render", mason, "-o", "x.png", "-p", "Turbulence=2"}, "unknown parameter \"Turbulence\" for MasonTex (did you mean \"Turbulance\"?)"},
        {{"render", mason, "-o", "x.png", "-p", "Space-width=0.2"}, "(did you mean \"Space width\"?)"},
        {{"render", mason, "-o", "x.png", "-p", "Noise Depth"}, "has no '=' (expected NAME=VALUE)"},
        {{"render", mason, "-o", "x.png", "-p", "Noise Depth=2.5"}, "bad value '2.5' for \"Noise Depth\": expected a whole number"},
        {{"render", mason, "-o", "x.png", "-p", "Hard Noise=maybe"}, "a switch takes on, off, 1 or 0"},
        {{"render", mason, "-o", "x.png", "-p", "Turbulance=lots"}, "bad value 'lots' for \"Turbulance\": expected a number"},
        {{"render", vein, "-o", "x.png", "-p", " =1"}, "\" \" is a spacer entry and takes no value"},
        {{"render", mason, "-o", "x.png", "-p", "#12=1"}, "MasonTex has no parameter slot 12"},
        {{"render", mason, "-o", "x.png", "--subtype", "Herringbone"}, "unknown sub-type 'Herringbone' for MasonTex (known: Shift, Tile)"},
        {{"render", mason, "-o", "x.tif"}, "cannot tell the image format of 'x.tif'"},
        {{"render", mason, "-o", "nowhere/x.png"}, "cannot write 'nowhere/x.png': folder 'nowhere' does not exist"},
        {{"render", mason, "-o", "x.png", "--normal-map", "n.png", "-p", "Analytic BumpMp=off", "--normal-from",
          "analytic"},
         "--normal-map --normal-from analytic needs the plug-in's bump normal: \"Analytic BumpMp\" is off"},
        {{"render", mason, "-o", "x.png", "--normal-from", "slope"}, "bad --normal-from 'slope' (height or analytic)"},
        {{"render", mason, "-o", "x.png", "--ramp", "0:#000000"}, "bad --ramp: ramp '0:#000000' needs at least two stops"},
        {{"render", mason, "-o", "x.png", "--normal-map", "n.tif"}, "cannot tell the image format of 'n.tif'"},
        {{"render", mason, "-o", "x.exr", "--exr-compression", "lzma"}, "unknown OpenEXR compression 'lzma'"},
        {{"render", mason, "-o", "x.png", "--size", "8", "--crop", "4,4,8,8"}, "does not lie inside the 8x8 image"},
        {{"render", mason, "-o", "x.png", "--crop", "1,2,3"}, "bad --crop '1,2,3' (expected X,Y,W,H: four whole numbers)"},
        {{"render", mason, "-o", "x.png", "--size", "0x5"}, "bad --size '0x5': each side must be 1 to 32768"},
        {{"render", mason, "-o", "x.png", "--size", "65536"}, "bad --size '65536': each side must be 1 to 32768"},
        {{"render", mason, "-o", "x.png", "--size", "65536", "--crop", "0,0,40000,8"},
         "bad --crop: the crop window 0,0,40000,8 is too large for one render"},
        {{"render", mason, "-o", "x.png", "--size", "2000000", "--crop", "0,0,8,8"},
         "bad --size '2000000': each side must be 1 to 1048576 (with --crop)"},
        {{"render", mason, "-o", "x.png", "--region", "1,0,1,2"}, "bad --region '1,0,1,2': it is empty"},
        {{"render", mason, "-o", "x.png", "--threads", "-2"}, "bad --threads '-2' (0 (all cores) or more)"},
        {{"render", mason, "-o", "x.png", "--bit-depth", "12"}, "bad --bit-depth '12' (8 or 16)"},
        {{"render", mason}, "--output is required"},
        {{"gallery", "missing-dir", "-o", "g"}, "not a folder"},
    };
    for (const Case& c : cases) {
        const Outcome run = texhost(c.args, dir);
        EXPECT_NE(run.status, 0) << c.message;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << "expected: " << c.message << "\ngot: " << run.err;
        EXPECT_TRUE(run.err.starts_with("texhost " + c.args[0] + ": ")) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << "one line: " << run.err;
        EXPECT_EQ(run.out, "");
    }
    const char* libm = "/lib/x86_64-linux-gnu/libm.so.6";  // a shared library that is no plug-in
    if (fs::exists(libm)) {
        const Outcome run = texhost({"info", libm}, dir);
        EXPECT_NE(run.status, 0);
        EXPECT_NE(run.err.find("is not a texture plug-in: it does not export plugin_tex_getversion"), std::string::npos)
            << run.err;
    }
    if (!root) {
        const Outcome locked = texhost({"render", mason, "-o", "locked/x.png"}, dir);
        EXPECT_NE(locked.status, 0);
        EXPECT_NE(locked.err.find("cannot write 'locked/x.png': Permission denied"), std::string::npos) << locked.err;
    }
    EXPECT_EQ(listing(dir), (std::vector<std::string>{"locked", "notes.so"})) << "no failed run left a file behind";
    fs::permissions(dir / "locked", fs::perms::owner_all);
}

TEST(TexhostRender, FailedWriteLeavesTheOldFileAndNoTemporary) {
    const fs::path dir = scratch("atomic");
    std::ofstream(dir / "out.exr") << "the previous image";
    // A cap on file sizes that the plug-in's private copies fit under and the float image does not: its write
    // fails part-way. The image side grows with the module (a sanitizer build's is several times larger) so that
    // its four float channels, about 16 bytes a pixel before compression, stay well above the cap.
    const long module_size = static_cast<long>(fs::file_size(plugin("vaportex")));
    const long limit = module_size + 4096;
    const std::string side = std::to_string(std::max(512L, static_cast<long>(std::sqrt(3.0 * module_size / 16.0))));
    const std::vector<std::string> args = {"render", plugin("vaportex"), "-o", "out.exr", "--size", side, "-p",
                                           "Noise Depth=0"};
    const Outcome run = texhost(args, dir, limit);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("cannot write 'out.exr': File too large"), std::string::npos) << run.err;
    EXPECT_EQ(slurp(dir / "out.exr"), "the previous image");
    EXPECT_EQ(listing(dir), std::vector<std::string>{"out.exr"});

    // Without the limit the same command replaces the file with a whole image.
    const Outcome ok = texhost(args, dir);
    ASSERT_EQ(ok.status, 0) << ok.err;
    EXPECT_GT(static_cast<long>(fs::file_size(dir / "out.exr")), limit) << "the image did need more than the cap";
    EXPECT_EQ(read_exr(dir / "out.exr").width, std::stoi(side));
    EXPECT_EQ(listing(dir), std::vector<std::string>{"out.exr"});
}

TEST(TexhostThreads, SameImageOnAnyThreadCount) {
    const fs::path dir = scratch("threads");
    for (const char* name : {"masontex", "loomtex"}) {
        std::vector<Exr> images;
        for (const char* threads : {"1", "3", "8"}) {
            const Outcome run = texhost({"render", plugin(name), "-o", "t.exr", "--size", "40x37", "--threads", threads}, dir);
            ASSERT_EQ(run.status, 0) << run.err;
            images.push_back(read_exr(dir / "t.exr"));
        }
        for (std::size_t k = 1; k < images.size(); ++k) {
            EXPECT_EQ(images[k].data, images[0].data) << name;  // every channel, bit for bit
        }
    }
}

TEST(TexhostThreads, OversampledRenderDependsOnItsSeedAlone) {
    const fs::path dir = scratch("seed");
    auto render = [&](const char* seed, const char* threads) {
        const Outcome run = texhost({"render", plugin("test_probe_oversample"), "-o", "s.exr", "--size", "150x40", "--region", "-1,-1,1,1", "-p",
                                     "OSA=5", "--threads", threads, "--seed", seed, "--normal-from", "analytic"},
                                    dir);
        EXPECT_EQ(run.status, 0) << run.err;
        return read_exr(dir / "s.exr");
    };
    const Exr a = render("11", "1"), b = render("11", "8"), c = render("12", "3");
    EXPECT_EQ(a.data, b.data) << "the thread count changes nothing";
    EXPECT_NE(a.data, c.data) << "another seed jitters differently";

    // The same calls made here, each run of 64 pixels of a row after srand(run_seed(seed, run, row)), give the same
    // image: the host passes each pixel's extent and seeds the runs as documented.
    const texhost::Plugin direct = testsupport::open_plugin("test_probe_oversample");
    texhost::ParamValues params = direct.default_params();
    params[9].i = 5;
    const Float3 dxt{static_cast<float>(2.0 / 150), 0.0f, 0.0f}, dyt{0.0f, 0.05f, 0.0f};
    for (int j = 0; j < 40; ++j)
        for (int i = 0; i < 150; ++i) {
            if (i % texhost::kSeedRun == 0)
                std::srand(texhost::run_seed(11, static_cast<uint32_t>(i / texhost::kSeedRun), static_cast<uint32_t>(j)));
            const texhost::Sample s = direct.evaluate(0, params, centre(-1, -1, 1, 1, 0, 150, 40, i, j), &dxt, &dyt);
            ASSERT_EQ(a.at("Y", i, j), s.value) << i << "," << j;
            ASSERT_EQ(a.at("N.X", i, j), s.normal.x) << i << "," << j;
        }
}

TEST(TexhostThreads, OversampledWoodIsTheSameFileAtAnyThreadCount) {
    const fs::path dir = scratch("wood-threads");
    std::vector<std::string> files;
    for (const char* threads : {"1", "8"}) {
        const std::string name = std::string("w") + threads + ".png";
        const Outcome run = texhost({"render", plugin("graintex"), "-o", name, "--size", "96", "-p", "OSA=8",
                                     "--seed", "5", "--threads", threads, "--normal-map", std::string("n") + name},
                                    dir);
        ASSERT_EQ(run.status, 0) << run.err;
        files.push_back(name);
    }
    auto bytes = [&](const std::string& f) {
        std::ifstream in(dir / f, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    EXPECT_EQ(bytes("w1.png"), bytes("w8.png"));
    EXPECT_EQ(bytes("nw1.png"), bytes("nw8.png"));
}

// A tile of a full image, rendered on its own, holds exactly the tile's pixels of the full render: oversampled
// (a window starting inside a seed run and ending inside another) or not, in every output format.
TEST(TexhostCrop, TileEqualsTheSamePixelsOfTheFullRender) {
    const fs::path dir = scratch("crop");
    struct Case {
        const char* plugin;
        std::vector<std::string> params;
    };
    const Case cases[] = {
        {"graintex", {"-p", "OSA=4", "--subtype", "Rings"}},
        {"test_probe_oversample", {"-p", "OSA=3"}},
        {"vaportex", {"-p", "Noise Depth=3"}},
    };
    const int x = 70, y = 17, w = 90, h = 30;
    for (const Case& c : cases) {
        auto run = [&](const std::vector<std::string>& extra) {
            std::vector<std::string> args{"render", plugin(c.plugin), "--size", "200x60", "--seed", "9", "--threads", "4",
                                          "-o", "v.exr", "--normal-map", "n.png"};
            args.insert(args.end(), c.params.begin(), c.params.end());
            args.insert(args.end(), extra.begin(), extra.end());
            const Outcome o = texhost(args, dir);
            EXPECT_EQ(o.status, 0) << o.err;
            return std::make_pair(read_exr(dir / "v.exr"), read_png(dir / "n.png"));
        };
        const auto [full_exr, full_png] = run({});
        const auto [tile_exr, tile_png] = run({"--crop", "70,17,90,30"});
        ASSERT_EQ(tile_exr.width, w);
        ASSERT_EQ(tile_exr.height, h);
        ASSERT_EQ(tile_png.width, w);
        ASSERT_EQ(tile_exr.channels, full_exr.channels);
        for (int j = 0; j < h; ++j)
            for (int i = 0; i < w; ++i) {
                for (const std::string& channel : full_exr.channels)
                    ASSERT_EQ(tile_exr.at(channel, i, j), full_exr.at(channel, x + i, y + j)) << c.plugin << " " << channel;
                for (int k = 0; k < 3; ++k) ASSERT_EQ(tile_png.at(i, j, k), full_png.at(x + i, y + j, k)) << c.plugin;
            }
    }
}

// OpenEXR options: every compression keeps the lossless values (the lossy ones only close), --half stores 16-bit
// floats, and a normal map named .exr holds the tangent-space normal in float R, G, B.
TEST(TexhostRender, OpenExrCompressionsHalfAndNormalMaps) {
    const fs::path dir = scratch("exr-options");
    auto render = [&](std::vector<std::string> extra) {
        std::vector<std::string> args{"render", plugin("masontex"), "--size", "40x33", "-o", "v.exr"};
        args.insert(args.end(), extra.begin(), extra.end());
        const Outcome o = texhost(args, dir);
        EXPECT_EQ(o.status, 0) << o.err;
        return read_exr(dir / "v.exr");
    };
    const Exr reference = render({"--exr-compression", "none"});
    for (const char* lossless : {"rle", "zips", "zip", "piz"})
        EXPECT_EQ(render({"--exr-compression", lossless}).data, reference.data) << lossless;
    for (const char* lossy : {"pxr24", "b44", "b44a", "dwaa", "dwab"}) {
        const Exr e = render({"--exr-compression", lossy});
        ASSERT_EQ(e.channels, reference.channels) << lossy;
        for (std::size_t k = 0; k < reference.data.at("Y").size(); ++k)
            ASSERT_NEAR(e.data.at("Y")[k], reference.data.at("Y")[k], 0.02) << lossy;
    }
    const Exr halves = render({"--half"});
    Imf::InputFile in((dir / "v.exr").c_str());
    EXPECT_EQ(in.header().channels().findChannel("Y")->type, Imf::HALF);
    for (std::size_t k = 0; k < reference.data.at("Y").size(); ++k)
        ASSERT_EQ(halves.data.at("Y")[k], static_cast<float>(Imath::half(reference.data.at("Y")[k])));

    const Outcome o = texhost({"render", plugin("masontex"), "--size", "40x33", "-o", "v.png", "--normal-map", "n.exr",
                               "--normal-y-down"},
                              dir);
    ASSERT_EQ(o.status, 0) << o.err;
    const Exr normal = read_exr(dir / "n.exr");
    EXPECT_EQ(normal.channels, (std::set<std::string>{"B", "G", "R"}));
    for (int j = 0; j < 33; ++j)
        for (int i = 0; i < 40; ++i) {
            Float3 bump{reference.at("N.X", i, j), reference.at("N.Y", i, j), reference.at("N.Z", i, j)};
            const Float3 n = texhost::tangent_normal(bump);
            ASSERT_EQ(normal.at("R", i, j), n.x);
            ASSERT_EQ(normal.at("G", i, j), -n.y);
            ASSERT_EQ(normal.at("B", i, j), n.z);
        }
}

TEST(TexhostUsage, HelpSaysAnImageDependsOnItsSeedAlone) {
    const Outcome run = texhost({"render", "--help"}, fs::path(::testing::TempDir()));
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find("depends on --seed alone"), std::string::npos) << run.out;
}

// Every option and argument of every command's --help has its line of help: the option declarations reach the
// parser as options with descriptions, not as anything else.
TEST(TexhostUsage, EveryOptionInHelpHasItsDescription) {
    for (const char* command : {"info", "render", "gallery", "serve"}) {
        const Outcome run = texhost({command, "--help"}, fs::path(::testing::TempDir()));
        ASSERT_EQ(run.status, 0) << command;
        std::istringstream text(run.out);
        std::vector<std::string> lines;
        for (std::string line; std::getline(text, line);) lines.push_back(line);
        int options = 0;
        for (std::size_t k = 0; k < lines.size(); ++k) {
            const std::string& line = lines[k];
            if (!line.starts_with("  ") || line.starts_with("   ")) continue;  // option and argument rows
            ++options;
            // The description beside the option, or on the next line under the column when the option is long.
            const bool beside = columns(line).size() >= 2;
            const bool below = k + 1 < lines.size() && lines[k + 1].starts_with("    ") && !columns(lines[k + 1]).empty();
            EXPECT_TRUE(beside || below) << "texhost " << command << " --help, no description: " << line;
        }
        EXPECT_GE(options, 3) << run.out;
    }
}

// What a newcomer types, mistakes included, and the answer each gets: the exit status and a piece of the text on
// standard output or standard error. Plug-ins are named as a user names them, found beside the texhost binary.
TEST(TexhostUsage, NewcomersGetAUsefulAnswer) {
    const fs::path dir = scratch("newcomer");
    std::filesystem::create_directories(dir / "masontex");  // a gallery's output folder named like a plug-in
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* out;  // expected on standard output ("" for nothing in particular)
        const char* err;  // expected on standard error ("" for nothing at all)
    };
    const std::vector<Case> cases = {
        {{"rendr"}, 2, "", "texhost: 'rendr' is not a command (did you mean 'render'?)"},
        {{"--version"}, 0, "plug-in interface version 3", ""},
        {{}, 2, "", "texhost: a command is required: info, render, gallery or serve (see texhost --help)"},
        {{"render", "masontx", "-o", "x.png"}, 1, "", "texhost render: no plug-in named 'masontx' (did you mean 'masontex'?)"},
        {{"render", "MasonTex", "-o", "x.png", "--size", "8"}, 0, "", ""},
        {{"render", "VEINTEX", "-o", "x.png", "--size", "8"}, 0, "", ""},
        {{"render", "masontex", "-o", "y.png", "--size", "8"}, 0, "", ""},  // the folder "masontex" is no plug-in
        {{"info"}, 0, "masontex  MasonTex      Shift, Tile", ""},
        {{"info", "--json"}, 0, "\"display_name\": \"GrainTex\"", ""},
        {{"render", "masontex", "--seed", "-1", "-o", "x.png"}, 1, "", "texhost render: bad --seed '-1' (0 to 4294967295)"},
        {{"gallery", "-o", "g", "--time-limit", "-1"}, 1, "",
         "texhost gallery: bad --time-limit '-1' (0 for no limit, or a number of seconds)"},
        {{"gallery", "-o", "g", "--size", "0"}, 1, "", "texhost gallery: bad --size '0': each side must be 1 to 32768"},
        {{"render", "masontex", "-o", "a.png", "-o", "b.png"}, 2, "",
         "texhost render: --output is given more than once; it takes one value (see texhost render --help)"},
        {{"render", "masontex", "-o", "x.png", "--bogus"}, 2, "",
         "texhost render: unknown option or argument '--bogus' (see texhost render --help)"},
        {{"render", "masontex", "-o", "x.png", "-p", "OSA=6"}, 1, "", "(see: texhost info masontex)"},
        {{"render", "masontex", "-o", "x.exr", "--size", "8", "--bit-depth", "16"}, 0, "",
         "warning: --bit-depth applies to PNG images"},
        {{"render", "masontex", "-o", "x.png", "--size", "8", "--half"}, 0, "",
         "warning: --half applies to OpenEXR images, and no .exr file is written"},
        {{"render", "masontex", "-o", "x.png", "--size", "8", "--normal-y-down"}, 0, "",
         "warning: --normal-y-down shapes the normal map, but no --normal-map is written"},
        {{"gallery", "--help"}, 0, "default: the plug-ins beside texhost", ""},
        {{"complete", "params", "masontex"}, 0, "Space width\n", ""},
    };
    for (const Case& c : cases) {
        std::string typed = "texhost";
        for (const std::string& a : c.args) typed += " " + a;
        const Outcome run = texhost(c.args, dir);
        EXPECT_EQ(run.status, c.status) << typed << "\n" << run.err;
        EXPECT_NE(run.out.find(c.out), std::string::npos) << typed << "\nexpected: " << c.out << "\ngot: " << run.out;
        if (*c.err) {
            EXPECT_NE(run.err.find(c.err), std::string::npos) << typed << "\nexpected: " << c.err << "\ngot: " << run.err;
            EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << typed << ": one line: " << run.err;
        } else {
            EXPECT_EQ(run.err, "") << typed;
        }
    }
}

// The shell completion offers what texhost prints for it: every `texhost complete WHAT` the script runs is a
// word texhost answers, and --preset completes to the shipped presets, quoted for the shell.
TEST(TexhostComplete, BashCompletionCallsWhatTexhostAnswers) {
    const fs::path dir = scratch("complete");
    const std::string script = slurp(TEXHOST_BASH_COMPLETION);
    std::set<std::string> asked;
    const std::string call = "\"$texhost\" complete ";
    for (std::size_t k = script.find(call); k != std::string::npos; k = script.find(call, k + 1)) {
        const std::size_t from = k + call.size();
        asked.insert(script.substr(from, script.find_first_of(" )", from) - from));
    }
    EXPECT_EQ(asked, (std::set<std::string>{"params", "plugins", "presets", "subtypes"}));
    for (const std::string& what : asked) {
        const Outcome run = texhost({"complete", what, "masontex"}, dir);
        EXPECT_EQ(run.status, 0) << what;
        EXPECT_NE(run.out, "") << "texhost complete " << what << " masontex prints nothing";
        EXPECT_EQ(run.err, "") << what;
    }

    // The preset names, one per line, as texhost info lists them.
    const Outcome presets = texhost({"complete", "presets", "masontex"}, dir);
    const nlohmann::json info = nlohmann::json::parse(texhost({"info", "masontex", "--json"}, dir).out);
    std::string listed;
    for (const nlohmann::json& p : info["presets"]) listed += p["name"].get<std::string>() + "\n";
    EXPECT_EQ(presets.out, listed);
    EXPECT_NE(listed.find("red brick\n"), std::string::npos);

    // The completion function itself, run by bash on `texhost render masontex --preset <TAB>` and `... o<TAB>`.
    struct Case {
        const char* cur;
        const char* offered;
    };
    for (const Case& c : {Case{"", "cobblestone\ngrey\\ tile\nold\\ sandstone\nred\\ brick\ntravertine\n"}, Case{"o", "old\\ sandstone\n"}}) {
        const std::string command = "bash -c 'source \"" + std::string(TEXHOST_BASH_COMPLETION) +
                                    "\"; COMP_WORDS=(\"" + std::string(TEXHOST_BIN) +
                                    "\" render masontex --preset \"" + c.cur +
                                    "\"); COMP_CWORD=4; _texhost; printf \"%s\\n\" \"${COMPREPLY[@]}\" | sort'";
        FILE* pipe = ::popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        std::string offered;
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe)) offered += buffer;
        EXPECT_EQ(::pclose(pipe), 0);
        EXPECT_EQ(offered, c.offered) << "cur '" << c.cur << "'";
    }
}

TEST(TexhostGallery, IndexShowsEveryImageItWrote) {
    const fs::path dir = scratch("gallery");
    const fs::path plugins = dir / "plugins";
    fs::create_directories(plugins);
    for (const char* name : {"masontex", "vaportex", "test_probe_oversample"})
        fs::copy_file(testsupport::plugin_path(name), plugins / (std::string(name) + ".so"));
    std::ofstream(plugins / "broken.so") << "not a library\n";

    const Outcome run = texhost({"gallery", "plugins", "-o", "out", "--size", "16"}, dir);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("warning: 'plugins/broken.so' is not a loadable plug-in: not a shared library (no ELF header); skipping it"), std::string::npos) << run.err;
    const std::string html = slurp(dir / "out" / "index.html");

    // Every image on disk is in the index, and every image in the index is on disk.
    std::set<std::string> on_disk, in_index;
    for (const auto& e : fs::recursive_directory_iterator(dir / "out"))
        if (e.path().extension() == ".png") on_disk.insert(fs::relative(e.path(), dir / "out").string());
    const std::string img = "<img src=\"";
    for (std::size_t k = html.find(img); k != std::string::npos; k = html.find(img, k)) {
        k += img.size();
        in_index.insert(html.substr(k, html.find('"', k) - k));
    }
    EXPECT_EQ(in_index, on_disk);

    // Two sub-types of MasonTex, each with the defaults and the variations.
    for (const char* expected : {"MasonTex", "VaporTex", "Probe", "&ldquo;Shift&rdquo;", "&ldquo;Tile&rdquo;",
                                 "masontex/shift-00-defaults.png", "masontex/tile-00-defaults-normal.png",
                                 "wide joints", "hard noise", "oversampled (OSA 4)", "broken.so",
                                 "<tr class=\"changed\"><td>Space width</td><td class=\"value\">0.2</td></tr>"})
        EXPECT_NE(html.find(expected), std::string::npos) << expected;
    EXPECT_GE(on_disk.size(), 2u * 2u * 7u) << "MasonTex alone: 2 sub-types x 7 or more variations, value and normal";
    for (const std::string& file : on_disk) {
        const Png png = read_png(dir / "out" / file);
        EXPECT_EQ(png.width, 16) << file;
        // Normal maps and the presets (in their colours) are RGB, the variations grey.
        EXPECT_EQ(png.channels, file.ends_with("-normal.png") || file.find("/preset-") != std::string::npos ? 3 : 1)
            << file;
    }
    // The presets come first and the page opens on them.
    EXPECT_NE(html.find("masontex/preset-00-red-brick.png"), std::string::npos);
    EXPECT_NE(html.find("--preset "), std::string::npos) << "each preset card's command renders it again";
    EXPECT_LT(html.find("preset-00-red-brick.png"), html.find("shift-00-defaults.png"));
}

// The page is filled in from its template once: names that look like the template's own placeholders stay text.
TEST(TexhostGallery, NamesAreTextInThePage) {
    const fs::path dir = scratch("gallery_names");
    const fs::path plugins = dir / "p{{nav}}<b>";
    fs::create_directories(plugins);
    fs::copy_file(testsupport::plugin_path("vaportex"), plugins / "vaportex.so");
    const Outcome run = texhost({"gallery", plugins.filename().string(), "-o", "out", "--size", "8"}, dir);
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string html = slurp(dir / "out" / "index.html");
    EXPECT_NE(html.find("1 plug-ins from <code>p{{nav}}&lt;b&gt;</code>"), std::string::npos) << html.substr(0, 2000);
    // Every "{{" on the page is the folder's name (in the note and in each card's command line).
    const auto count = [&](const std::string& what) {
        std::size_t n = 0;
        for (std::size_t k = html.find(what); k != std::string::npos; k = html.find(what, k + 1)) ++n;
        return n;
    };
    EXPECT_EQ(count("{{"), count("p{{nav}}&lt;b&gt;"));
    EXPECT_GE(count("p{{nav}}&lt;b&gt;"), 2u);
    EXPECT_NE(html.find("<style>\n:root {"), std::string::npos) << "the style sheet is in the page";
    EXPECT_NE(html.find("<nav><a href=\"#vaportex\">VaporTex</a></nav>"), std::string::npos);
}

// ---------------------------------------------------------------------------------------------------------------
// Looks: presets, look files

// Every preset shipped for every plug-in loads without a warning and renders in colour, with a normal map.
TEST(TexhostLooks, EveryShippedPresetRendersInColour) {
    const fs::path dir = scratch("presets");
    for (const char* name : {"loomtex", "masontex", "veintex", "graintex", "vaportex"}) {
        const Outcome info = texhost({"info", plugin(name), "--json"}, dir);
        ASSERT_EQ(info.status, 0) << info.err;
        const nlohmann::json d = nlohmann::json::parse(info.out);
        ASSERT_GE(d["presets"].size(), 3u) << name << ": at least three looks";
        for (std::size_t k = 0; k < d["presets"].size(); ++k) {
            const std::string preset = d["presets"][k]["name"].get<std::string>();
            const Outcome run = texhost({"render", plugin(name), "--preset", preset, "--size", "24", "-o", "v.png",
                                         "--normal-map", "n.png"},
                                        dir);
            ASSERT_EQ(run.status, 0) << name << " " << preset << ": " << run.err;
            EXPECT_EQ(run.err, "") << name << " " << preset << ": no warning";
            EXPECT_EQ(read_png(dir / "v.png").channels, 3) << name << " " << preset << ": a preset has a ramp";
            EXPECT_EQ(read_png(dir / "n.png").channels, 3);
        }
    }
}

// A bad look file is refused before rendering, with one line naming the file and the entry.
TEST(TexhostLooks, BadLookFileNamesTheFileAndTheEntry) {
    const fs::path dir = scratch("bad_looks");
    struct Case {
        const char* file;     // the file's text
        const char* message;  // part of the error, after "look file 'bad.json'"
    };
    const Case cases[] = {
        {"{", "look file 'bad.json': not valid JSON"},
        {R"({"plugin": "VeinTex", "presets": []})", "look file 'bad.json': is for \"VeinTex\", not for \"MasonTex\""},
        {R"({"plugin": "MasonTex"})", "has no \"presets\" list"},
        {R"({"plugin": "MasonTex", "presets": [{"description": "x"}]})", "look file 'bad.json', entry 1: has no \"name\""},
        {R"({"plugin": "MasonTex", "presets": [{"name": "a"}, {"name": "b", "params": {"Tiles Z": 2}}]})",
         "look file 'bad.json', entry \"b\": unknown parameter \"Tiles Z\" for \"MasonTex\""},
        {R"({"plugin": "MasonTex", "presets": [{"name": "b", "params": {"Tiles X": 2.5}}]})",
         "entry \"b\": bad value '2.5' for \"Tiles X\""},
        {R"({"plugin": "MasonTex", "presets": [{"name": "b", "params": {"Turbulance": true}}]})",
         "entry \"b\": \"Turbulance\" is not a switch"},
        {R"({"plugin": "MasonTex", "presets": [{"name": "b", "subtype": "Herringbone"}]})", "entry \"b\": unknown sub-type"},
        {R"({"plugin": "MasonTex", "presets": [{"name": "b", "subtype": 5}]})", "entry \"b\": sub-type 5 is not one of"},
        {R"({"plugin": "MasonTex", "presets": [{"name": "b", "ramp": "0:#zz0000,1:#ffffff"}]})", "entry \"b\": bad ramp stop"},
        {R"({"plugin": "MasonTex", "presets": [{"name": "b", "region": [0, 0, 0, 1]}]})", "entry \"b\": bad \"region\" '[0,0,0,1]': it is empty"},
        {R"({"plugin": "MasonTex", "presets": [{"name": "b", "value_range": [1]}]})", "entry \"b\": \"value-range\" must be"},
        {R"({"plugin": "MasonTex", "presets": [{"name": "b", "normal_from": "slope"}]})", "entry \"b\": \"normal-from\" must be"},
        {R"({"plugin": "MasonTex", "presets": [{"name": "b", "colour": "red"}]})", "entry \"b\": unknown key \"colour\""},
        {R"({"plugin": "MasonTex", "presets": [{"name": "b"}, {"name": "B "}]})", "two entries are named \"B\""},
        {R"({"plugin": "MasonTex", "presets": [{"name": "b", "params": {"Tiles X": 1e400}}]})",
         "look file 'bad.json': not valid JSON: number overflow parsing '1e400'"},
        {R"({"plugin": "MasonTex", "presets": [{"name": "b", "params": {"Tiles X": 2, "Tiles X": 3}}]})",
         "look file 'bad.json': the key \"Tiles X\" is given twice in one object"},
        {R"({"plugin": "MasonTex", "presets": [{"name": "b", "name": "c"}]})", "the key \"name\" is given twice"},
        {R"({"plugin": "MasonTex", "presets": [{"name": "b", "subtype": 99999999999}]})",
         "entry \"b\": sub-type 99999999999 is not one of \"MasonTex\"'s sub-types"},
        {R"({"plugin": "MasonTex", "presets": [{"name": "b", "params": {"Tiles X": 18446744073709551615}}]})",
         "entry \"b\": bad value '18446744073709551615' for \"Tiles X\""},
    };
    for (const Case& c : cases) {
        std::ofstream(dir / "bad.json") << c.file;
        const Outcome run = texhost({"render", plugin("masontex"), "--params", "bad.json", "-o", "x.png"}, dir);
        EXPECT_EQ(run.status, 1) << c.file;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << c.file << "\n" << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_FALSE(fs::exists(dir / "x.png"));
    }
}

// A look file of 100,000 presets (2 MB) loads, and its last preset is found and rendered. (Loading takes time
// linear in the number of presets; a quadratic reader would make this test take minutes.)
TEST(TexhostLooks, LargeLookFileLoadsAndFindsItsLastPreset) {
    const fs::path dir = scratch("many_looks");
    constexpr int kPresets = 100000;
    {
        std::ofstream out(dir / "many.json");
        out << R"({"plugin": "MasonTex", "presets": [)";
        for (int k = 0; k < kPresets; ++k)
            out << (k ? ",\n" : "\n") << R"({"name": "look )" << k << '"'
                << (k == kPresets - 1 ? R"(, "params": {"Tiles X": 3})" : "") << '}';
        out << "]}\n";
    }
    ASSERT_GT(fs::file_size(dir / "many.json"), 2'000'000u);
    const Outcome last = texhost({"render", plugin("masontex"), "--params", "many.json", "--preset",
                                  "look " + std::to_string(kPresets - 1), "--size", "16", "-o", "last.png"},
                                 dir);
    ASSERT_EQ(last.status, 0) << last.err;
    const Outcome direct = texhost({"render", plugin("masontex"), "-p", "Tiles X=3", "--size", "16", "-o", "direct.png"}, dir);
    ASSERT_EQ(direct.status, 0) << direct.err;
    EXPECT_EQ(read_png(dir / "last.png").samples, read_png(dir / "direct.png").samples) << "the last preset's look";
}

// --save-params writes the look of a render; --params reads it back to the same images, and the options given
// beside --preset change the preset.
TEST(TexhostLooks, SavedLookRendersTheSameImages) {
    const fs::path dir = scratch("save_looks");
    const Outcome first = texhost({"render", plugin("masontex"), "--preset", "grey tile", "-p", "Tiles X=3", "--ramp",
                                   "0:#000000,0.5:#ff0000,1:#ffffff", "--value-range", "0.1,0.9", "--size", "32",
                                   "-o", "a.png", "--normal-map", "an.png", "--save-params", "look.json"},
                                  dir);
    ASSERT_EQ(first.status, 0) << first.err;
    const nlohmann::json saved = nlohmann::json::parse(slurp(dir / "look.json"));
    EXPECT_EQ(saved["plugin"].get<std::string>(), "MasonTex");
    ASSERT_EQ(saved["presets"].size(), 1u);
    EXPECT_EQ(saved["presets"][0]["name"].get<std::string>(), "grey tile");
    EXPECT_EQ(saved["presets"][0]["subtype"].get<std::string>(), "Tile");
    EXPECT_EQ(saved["presets"][0]["params"]["Tiles X"].get<double>(), 3.0);
    EXPECT_EQ(saved["presets"][0]["ramp"].get<std::string>(), "0:#000000,0.5:#ff0000,1:#ffffff");

    const Outcome again = texhost({"render", plugin("masontex"), "--params", "look.json", "--size", "32", "-o", "b.png",
                                   "--normal-map", "bn.png"},
                                  dir);
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(read_png(dir / "a.png").samples, read_png(dir / "b.png").samples);
    EXPECT_EQ(read_png(dir / "an.png").samples, read_png(dir / "bn.png").samples);

    const Outcome preset = texhost({"render", plugin("masontex"), "--preset", "Grey Tile", "--size", "32", "-o", "c.png"}, dir);
    ASSERT_EQ(preset.status, 0) << preset.err;
    EXPECT_NE(read_png(dir / "a.png").samples, read_png(dir / "c.png").samples) << "-p and --ramp changed the preset";

    const Outcome unknown = texhost({"render", plugin("masontex"), "--preset", "plaid", "-o", "d.png"}, dir);
    EXPECT_EQ(unknown.status, 1);
    EXPECT_NE(unknown.err.find("no preset \"plaid\" in \"MasonTex\" (presets: \"red brick\""), std::string::npos)
        << unknown.err;
}

// ---------------------------------------------------------------------------------------------------------------
// Robustness: plug-ins that crash, exit, hang or are no plug-in at all; files replaced safely

fs::path bad_plugin(const char* name) { return fs::path(BAD_PLUGIN_DIR) / (std::string(name) + ".so"); }

// The first `bytes` bytes of a built plug-in: a truncated download.
fs::path truncated_copy(const fs::path& file, std::size_t bytes) {
    std::string data = slurp(testsupport::plugin_path("masontex"));
    data.resize(bytes);
    std::ofstream(file, std::ios::binary) << data;
    return file;
}

// A render worker of this build's texhost that has outlived its parent, described ("" when there is none). A worker
// ends as soon as it sees its parent gone, but not in the same instant: one whose parent ended while the worker
// was still starting (another test interrupts texhost at every phase, at the same time as this one) lives until
// its start-up is over, which under the sanitizers on a loaded machine can take seconds; so it gets twenty.
// Workers of texhost processes still running are no orphans.
std::string worker_left() {
    auto runs_texhost = [](const fs::path& proc) {
        std::error_code ec;
        return fs::read_symlink(proc / "exe", ec) == fs::path(TEXHOST_BIN);
    };
    // A process can end between the listing of /proc and the read of its files, and the read then fails
    // (ESRCH, which the stream reports by throwing): such a process is no worker left behind.
    auto proc_file = [](const fs::path& file) -> std::string {
        try {
            return slurp(file);
        } catch (const std::ios_base::failure&) {
            return "";
        }
    };
    auto orphan = [&]() -> std::string {
        for (const auto& e : fs::directory_iterator("/proc")) {
            if (proc_file(e.path() / "cmdline").find("--texhost-render-worker") == std::string::npos) continue;
            if (!runs_texhost(e.path())) continue;
            std::istringstream status(proc_file(e.path() / "status"));
            std::string line, parent, state;
            while (std::getline(status, line)) {
                if (line.starts_with("PPid:")) parent = line.substr(line.find_first_not_of(" \t", 5));
                if (line.starts_with("State:")) state = line.substr(line.find_first_not_of(" \t", 6));
            }
            if (parent.empty()) continue;  // ended meanwhile
            if (!runs_texhost(fs::path("/proc") / parent))
                return "worker " + e.path().filename().string() + " (state " + state + ", parent " + parent + ")";
        }
        return "";
    };
    for (int k = 0; k < 2000 && !orphan().empty(); ++k) ::usleep(10000);
    return orphan();
}

TEST(TexhostIsolation, EveryFaultOfAPluginIsOneLineAndANonZeroStatus) {
    const fs::path dir = scratch("isolation");
    const std::string crash = bad_plugin("bad_crash").string(), exits = bad_plugin("bad_exit").string(),
                      hang = bad_plugin("bad_hang").string();
    truncated_copy(dir / "t.so", 5000);
    fs::copy_file(testsupport::plugin_path("masontex"), dir / "arm.so");
    {
        std::fstream f(dir / "arm.so", std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(18);
        f.write("\xb7\x00", 2);  // e_machine: AArch64
    }
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const Case cases[] = {
        {{"info", "t.so"}, "'t.so' is not a loadable plug-in: the file is cut short"},
        {{"render", "t.so", "-o", "x.png"}, "'t.so' is not a loadable plug-in: the file is cut short"},
        {{"render", "arm.so", "-o", "x.png"}, "'arm.so' is not a loadable plug-in: built for AArch64"},
        {{"info", bad_plugin("bad_name_address").string()}, "display name is not in the library's storage"},
        {{"render", crash, "-o", "x.png", "--size", "32"},
         "plug-in '" + crash + "' (Broken) crashed while rendering: SIGSEGV"},
        {{"render", exits, "-o", "x.png", "--size", "32"},
         "plug-in '" + exits + "' (Broken) ended its process while rendering (exit status 0)"},
        // The limit covers loading too: long enough that a loaded machine (or a sanitizer build) still loads
        // within it, so that it is the plug-in's call that runs out of time.
        {{"render", hang, "-o", "x.png", "--size", "32", "--time-limit", "3"},
         "plug-in '" + hang + "' (Broken) did not finish within the time limit of 3 s"},
    };
    for (const Case& c : cases) {
        const Outcome run = texhost(c.args, dir);
        EXPECT_EQ(run.status, 1) << c.args[1] << ": " << run.err;
        EXPECT_EQ(run.err.rfind("texhost", 0), 0u) << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << "one line: " << run.err;
        EXPECT_EQ(run.err.find("/proc/self"), std::string::npos) << run.err;
        EXPECT_FALSE(fs::exists(dir / "x.png")) << "no image from a failed render";
    }
    EXPECT_EQ(worker_left(), "");
}

// Plug-ins that attack their worker process rather than fail inside a call: each ends its render at once with the
// true cause (with a time limit too, which must not be blamed), or renders; nothing they started outlives texhost.
TEST(TexhostIsolation, PluginsThatAttackTheirWorkerEndOnlyTheirRender) {
    const fs::path dir = scratch("attacks");
    auto bad = [](const char* name) { return bad_plugin(name).string(); };
    auto names = [](const std::string& file) { return "plug-in '" + file + "' (Broken) "; };
    const std::string take = bad("bad_take_connection"), close_fds = bad("bad_close_fds"),
                      fork_crash = bad("bad_fork_crash"), junk = bad("bad_junk"), load_hang = bad("bad_load_hang"),
                      print = bad("bad_print");
    struct Case {
        std::vector<std::string> args;  // after "render", before "-o x.png --size 32"
        int status;
        std::string message;            // in stderr
    };
    const Case cases[] = {
        {{take}, 1, names(take) + "closed its connection to texhost while rendering"},
        {{take, "--time-limit", "30"}, 1, names(take) + "closed its connection to texhost while rendering"},
        {{close_fds}, 1, names(close_fds) + "closed its connection to texhost while rendering"},
        {{fork_crash}, 1, names(fork_crash) + "crashed while rendering: SIGSEGV"},
        {{fork_crash, "--time-limit", "30"}, 1, names(fork_crash) + "crashed while rendering: SIGSEGV"},
        {{junk}, 1, "the render worker for '" + junk + "' sent a malformed message"},
        {{load_hang, "--time-limit", "0.5"}, 1, "'" + load_hang + "' did not finish loading within 0.5 s"},
        {{bad("bad_fork_live")}, 0, ""},
        {{bad("bad_fork_escape")}, 0, ""},
        {{print, "--threads", "1"}, 0, "texhost: plug-in '" + print + "': ?[31mred?[0m from the plug-in\n"},
        {{"masontex", "--time-limit", "1e10"}, 0, ""},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"render"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.insert(args.end(), {"-o", "x.png", "--size", "32"});
        const Outcome run = texhost(args, dir);
        const std::string label = fs::path(c.args[0]).filename().string() + (c.args.size() > 1 ? " " + c.args[1] : "");
        EXPECT_EQ(run.status, c.status) << label << ": " << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << label << ": " << run.err;
        EXPECT_EQ(run.err.find('\x1b'), std::string::npos) << label << ": a plug-in's escape sequence passed through";
        if (c.status != 0) {
            EXPECT_EQ(run.err.rfind("texhost", 0), 0u) << label << ": " << run.err;
            EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << label << ": one line: " << run.err;
        }
        EXPECT_EQ(fs::exists(dir / "x.png"), c.status == 0) << label;
        fs::remove(dir / "x.png");
    }
    EXPECT_EQ(worker_left(), "");
}

TEST(TexhostIsolation, GalleryRendersEveryOtherPluginAndListsTheFailedOnes) {
    const fs::path dir = scratch("isolated_gallery");
    const fs::path plugins = dir / "plugins";
    fs::create_directories(plugins);
    // Two names that once made one folder, a plug-in with a helper library beside it, and the misbehaving ones.
    fs::copy_file(testsupport::plugin_path("vaportex"), plugins / "tex-a.so");
    fs::copy_file(testsupport::plugin_path("veintex"), plugins / "tex_a.so");
    for (const auto& e : fs::directory_iterator(fs::path(ORIGIN_PLUGIN).parent_path()))
        fs::copy_file(e.path(), plugins / e.path().filename());
    for (const char* name : {"bad_crash", "bad_exit"}) fs::copy_file(bad_plugin(name), plugins / (std::string(name) + ".so"));
    truncated_copy(plugins / "cut.so", 20000);

    const Outcome run = texhost({"gallery", "plugins", "-o", "out", "--size", "16"}, dir);
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string html = slurp(dir / "out" / "index.html");
    for (const char* expected : {"tex-a/00-defaults.png", "tex_a/00-defaults.png", "VaporTex", "VeinTex", "OriginTex",
                                 "bad_crash.so</code>: plug-in &#39;plugins/bad_crash.so&#39; (Broken) crashed while rendering: SIGSEGV",
                                 "bad_exit.so</code>: plug-in &#39;plugins/bad_exit.so&#39; (Broken) ended its process",
                                 "cut.so</code>: &#39;plugins/cut.so&#39; is not a loadable plug-in: the file is cut short"})
        EXPECT_NE(html.find(expected), std::string::npos) << expected;
    // Each folder holds its own plug-in's images: VaporTex's defaults differ from VeinTex's.
    EXPECT_NE(slurp(dir / "out" / "tex-a" / "00-defaults.png"), slurp(dir / "out" / "tex_a" / "00-defaults.png"));
    EXPECT_EQ(read_png(dir / "out" / "origintex" / "00-defaults.png").width, 0) << "folders are named by file";
    EXPECT_EQ(read_png(dir / "out" / "origin_plugin" / "00-defaults.png").width, 16) << "the helper was found";
    EXPECT_EQ(worker_left(), "");

    // A bare name that is a folder here (as the gallery just made) is still the installed plug-in.
    fs::create_directories(dir / "out" / "masontex");
    EXPECT_EQ(texhost({"render", "masontex", "-o", "m.png", "--size", "8"}, dir / "out").status, 0);
}

// Starts texhost, sends it `sig` after `delay` seconds, and waits for it: its exit status, or 128 + the signal.
int interrupted(const std::vector<std::string>& args, const fs::path& cwd, int sig, double delay) {
    testsupport::ChildOptions options;
    options.cwd = cwd;
    options.stderr_file = "/dev/null";
    options.default_interrupt = true;
    testsupport::ChildProcess child(texhost_argv(args), options);
    ::usleep(static_cast<useconds_t>(delay * 1e6));
    child.signal(sig);
    return child.wait();
}

TEST(TexhostFiles, ReplacedFilesKeepTheirModeOwnerLinksAndPartner) {
    const fs::path dir = scratch("files");
    const std::vector<std::string> small = {"render", plugin("masontex"), "--size", "24"};
    auto render = [&](std::vector<std::string> extra, long file_size_limit = -1) {
        std::vector<std::string> args = small;
        args.insert(args.end(), extra.begin(), extra.end());
        return texhost(args, dir, file_size_limit);
    };

    // Mode (and owner, where this process may set it) of a replaced file.
    std::ofstream(dir / "private.png") << "old";
    fs::permissions(dir / "private.png", fs::perms::owner_read | fs::perms::owner_write);
    const bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(::chown((dir / "private.png").c_str(), 65534, 65534), 0);
    }
    ASSERT_EQ(render({"-o", "private.png"}).status, 0);
    struct stat st {};
    ASSERT_EQ(::stat((dir / "private.png").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    if (root) {
        EXPECT_EQ(st.st_uid, 65534u);
    }
    EXPECT_EQ(read_png(dir / "private.png").width, 24);

    // A link is written through: its target gets the image, the link stays.
    fs::create_directories(dir / "elsewhere");
    std::ofstream(dir / "elsewhere" / "target.png") << "old";
    fs::create_symlink("elsewhere/target.png", dir / "link.png");
    ASSERT_EQ(render({"-o", "link.png"}).status, 0);
    EXPECT_TRUE(fs::is_symlink(dir / "link.png"));
    EXPECT_EQ(read_png(dir / "elsewhere" / "target.png").width, 24);

    // The longest name the file system takes: the temporary's own name is short.
    const std::string longest(251, 'n');
    ASSERT_EQ(render({"-o", longest + ".png"}).status, 0);
    EXPECT_EQ(read_png(dir / (longest + ".png")).width, 24);

    // A value image and its normal map are replaced together or not at all: here the normal map outgrows a cap on
    // file sizes (the value, one colour, stays far below it; the plug-in's private copies fit under it). The normal
    // map is an uncompressed float OpenEXR file, 12 bytes a pixel whatever the texture: twice the cap takes a sixth
    // as many pixels as the plug-in file has bytes, where a PNG would need many times that many.
    std::ofstream(dir / "v.png") << "old value";
    std::ofstream(dir / "n.exr") << "old normal";
    const long module_size = static_cast<long>(fs::file_size(plugin("masontex")));
    const std::string side = std::to_string(static_cast<long>(std::sqrt(static_cast<double>(module_size) / 6.0)));
    const Outcome capped = texhost({"render", plugin("masontex"), "--size", side, "-o", "v.png", "--normal-map", "n.exr",
                                    "--exr-compression", "none", "--bit-depth", "16", "--value-range", "1000,1001"},
                                   dir, module_size + 4096);
    EXPECT_EQ(capped.status, 1);
    EXPECT_NE(capped.err.find("cannot write 'n.exr': File too large"), std::string::npos) << capped.err;
    EXPECT_EQ(slurp(dir / "v.png"), "old value") << "the value image waits for its normal map";
    EXPECT_EQ(slurp(dir / "n.exr"), "old normal");

    for (const auto& e : fs::recursive_directory_iterator(dir))
        EXPECT_FALSE(e.path().filename().string().starts_with(".texhost-")) << "temporary left: " << e.path();
}

// Only regular files are replaced: a device or a FIFO named by an output option, directly or through a link, is
// refused before anything is written and keeps its node. Two names of one file are refused too, also when the
// link between them dangles because the file does not exist yet.
TEST(TexhostFiles, SpecialTargetsAndTwoNamesOfOneFileAreRefused) {
    const fs::path dir = scratch("targets");
    // The device behind the links: as root, a private null device in this folder, so that a fault here could never
    // replace the system's /dev/null; for anyone else /dev/null itself, which only root could replace.
    fs::path device = "/dev/null";
    if (::geteuid() == 0) {
        device = dir / "null";
        if (::mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) device.clear();  // no device rows then
    }
    ASSERT_EQ(::mkfifo((dir / "fifo.png").c_str(), 0644), 0);
    fs::create_symlink("fifo.png", dir / "fifo-link.png");
    fs::create_symlink("v.png", dir / "v-link.png");   // dangles: v.png is not written yet
    fs::create_symlink("v.png", dir / "v-link.json");  // the same, for --save-params
    if (!device.empty()) {
        fs::create_symlink(device, dir / "dev.png");
        fs::create_symlink(device, dir / "dev.json");
    }
    const std::vector<std::string> before = listing(dir);

    struct Case {
        std::vector<std::string> args;  // after "render masontex --size 8"
        const char* message;
        bool needs_device;
    };
    const std::vector<Case> cases = {
        // -o /dev/null itself: even a fault in this check could not replace it, as the name has no image format.
        {{"-o", "/dev/null"}, "cannot write '/dev/null': it is a character device, not a regular file", false},
        {{"-o", "dev.png"}, "cannot write 'dev.png': it is a character device, not a regular file", true},
        {{"-o", "v.png", "--save-params", "dev.json"}, "cannot write 'dev.json': it is a character device", true},
        {{"-o", "fifo.png"}, "cannot write 'fifo.png': it is a FIFO, not a regular file", false},
        {{"-o", "v.png", "--normal-map", "fifo-link.png"}, "cannot write 'fifo-link.png': it is a FIFO", false},
        {{"-o", "v.png", "--normal-map", "v-link.png"}, "-o and --normal-map name the same file", false},
        {{"-o", "v-link.png", "--normal-map", "v.png"}, "-o and --normal-map name the same file", false},
        {{"-o", "v.png", "--save-params", "v-link.json"}, "--save-params names the same file as an image", false},
    };
    for (const Case& c : cases) {
        if (c.needs_device && device.empty()) continue;
        std::vector<std::string> args = {"render", plugin("masontex"), "--size", "8"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Outcome run = texhost(args, dir);
        EXPECT_EQ(run.status, 1) << c.message;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << "expected: " << c.message << "\ngot: " << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_EQ(listing(dir), before) << c.message << ": nothing written";
    }
    EXPECT_TRUE(fs::is_fifo(dir / "fifo.png"));
    if (!device.empty()) {
        EXPECT_TRUE(fs::is_character_file(device));
    }
}

TEST(TexhostFiles, NoTemporaryOutlivesSigintOrSigtermInAnyPhase) {
    const fs::path dir = scratch("signals");
    std::ofstream(dir / "mid.exr") << "the previous image";
    // Delays from loading through rendering to writing the 4096 x 4096 image.
    for (const double delay : {0.05, 0.3, 0.8, 1.5}) {
        for (const int sig : {SIGINT, SIGTERM}) {
            const int status = interrupted({"render", plugin("vaportex"), "--size", "4096", "-p", "Noise Depth=0",
                                            "-o", "mid.exr"},
                                           dir, sig, delay);
            EXPECT_TRUE(status == 0 || status == 128 + sig) << status << " at " << delay;
            const std::string content = slurp(dir / "mid.exr");
            if (content != "the previous image") {
                EXPECT_EQ(read_exr(dir / "mid.exr").width, 4096) << delay;
            }
            EXPECT_EQ(listing(dir), std::vector<std::string>{"mid.exr"}) << "after " << sig << " at " << delay << " s";
        }
    }
    EXPECT_EQ(worker_left(), "");
}

}  // namespace
