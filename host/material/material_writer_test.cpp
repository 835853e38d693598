// The material set's files read back with libpng and OpenEXR: every sample as the writer's formulas say, the
// DirectX map the OpenGL one with green flipped, the glTF's buffer and names agreeing with the files, names escaped
// in the MaterialX document, and a failed write leaving the folder as it was. The one-layer look's channels.
#include <gtest/gtest.h>
#include <unistd.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <set>

#include <nlohmann/json.hpp>

#include "host/image/encoding.h"
#include "host/image/image_error.h"
#include "host/image/ramp.h"
#include "host/material/material_writer.h"
#include "host/material/single_look.h"
#include "tests/support/image_files.h"
#include "tests/support/test_files.h"

namespace {

namespace fs = std::filesystem;
using testsupport::slurp;
using texhost::MaterialImages;
using texhost::MaterialOptions;
using texhost::NormalConvention;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// A fresh, empty folder for one test.
fs::path scratch(const std::string& name) { return testsupport::scratch_dir("material_test_" + name); }

std::set<std::string> names_in(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
    return names;
}

// The writer's rounding of a fraction, written out independently: nearest, halves up, clamped, NaN as 0.
unsigned expected_sample(double f, double max) {
    if (std::isnan(f)) return 0;
    f = std::min(std::max(f, 0.0), 1.0);
    return static_cast<unsigned>(std::floor(f * max + 0.5));
}

// Pixels of every kind a channel may hold, one per pixel of a 4 x 3 image: in range, at the ends, outside them,
// and not finite.
struct PixelCase {
    float colour[3];
    float height;
    float roughness;
    float normal[3];
};
const PixelCase kPixels[] = {
    {{0.0f, 0.5f, 1.0f}, 0.0f, 0.0f, {0.0f, 0.0f, 1.0f}},
    {{0.2140411f, 0.0031308f, 0.04f}, 1.0f, 1.0f, {0.6f, 0.0f, 0.8f}},
    {{-0.5f, 1.5f, 0.25f}, 0.5f, 0.5f, {0.0f, 0.6f, 0.8f}},
    {{kNaN, 0.75f, 0.1f}, -0.25f, 1.25f, {-0.48f, -0.6f, 0.64f}},
    {{0.9f, 0.01f, 0.3f}, 1.5f, 0.37f, {kNaN, 0.0f, 1.0f}},
    {{0.001f, 0.002f, 0.003f}, kNaN, kNaN, {0.0f, kInf, 0.0f}},
    {{0.33f, 0.66f, 0.99f}, 0.123456f, 0.25f, {-1.0f, 0.0f, 0.0f}},
    {{0.5f, 0.5f, 0.5f}, 0.999999f, 0.75f, {0.0f, -1.0f, 0.0f}},
    {{1.0f, 0.0f, 0.0f}, 0.25f, 0.1f, {0.3f, -0.4f, 0.866f}},
    {{0.0f, 1.0f, 0.0f}, 0.75f, 0.9f, {0.1f, 0.2f, 0.9747f}},
    {{0.0f, 0.0f, 1.0f}, 1e-6f, 0.01f, {-0.2f, 0.3f, 0.9327f}},
    {{0.18f, 0.18f, 0.18f}, 0.6f, 0.6f, {0.0f, 0.0f, 1.0f}},
};

MaterialImages case_images() {
    MaterialImages m;
    m.width = 4;
    m.height = 3;
    for (const PixelCase& p : kPixels) {
        m.base_colour.insert(m.base_colour.end(), p.colour, p.colour + 3);
        m.height_map.push_back(p.height);
        m.roughness.push_back(p.roughness);
        m.normal.insert(m.normal.end(), p.normal, p.normal + 3);
    }
    return m;
}

TEST(MaterialWriter, EverySampleAsTheFormulasSay) {
    const fs::path dir = scratch("samples") / "set";
    texhost::write_material(dir, case_images(), MaterialOptions{});
    const auto base = testsupport::read_png(dir / "base_colour.png");
    const auto height = testsupport::read_png(dir / "height.png");
    const auto rough = testsupport::read_png(dir / "roughness.png");
    const auto packed = testsupport::read_png(dir / "metallic_roughness.png");
    const auto normal = testsupport::read_png(dir / "normal_opengl.png");
    const auto exr = testsupport::read_exr(dir / "height.exr");
    ASSERT_EQ(base.channels, 3);
    ASSERT_EQ(base.bit_depth, 8);
    ASSERT_EQ(height.channels, 1);
    ASSERT_EQ(height.bit_depth, 16);
    ASSERT_EQ(rough.channels, 1);
    ASSERT_EQ(rough.bit_depth, 8);
    ASSERT_EQ(packed.channels, 3);
    ASSERT_EQ(normal.channels, 3);
    ASSERT_EQ(exr.channels, std::set<std::string>{"Y"});
    for (int k = 0; k < 12; ++k) {
        const int x = k % 4, y = k / 4;
        const PixelCase& p = kPixels[k];
        SCOPED_TRACE("pixel " + std::to_string(k));
        for (int c = 0; c < 3; ++c) {
            const double linear = std::isnan(p.colour[c]) ? 0.0 : std::clamp(static_cast<double>(p.colour[c]), 0.0, 1.0);
            EXPECT_EQ(base.at(x, y, c), expected_sample(texhost::linear_to_srgb(linear), 255.0)) << "channel " << c;
        }
        EXPECT_EQ(height.at(x, y), expected_sample(p.height, 65535.0));
        EXPECT_EQ(rough.at(x, y), expected_sample(p.roughness, 255.0));
        EXPECT_EQ(packed.at(x, y, 0), 255u);
        EXPECT_EQ(packed.at(x, y, 1), rough.at(x, y));
        EXPECT_EQ(packed.at(x, y, 2), 0u);
        // The OpenEXR height is the float itself, bit for bit (NaN stays NaN).
        const float stored = exr.at("Y", x, y);
        if (std::isnan(p.height)) EXPECT_TRUE(std::isnan(stored));
        else EXPECT_EQ(std::bit_cast<uint32_t>(stored), std::bit_cast<uint32_t>(p.height));
        // Normals: n/2 + 1/2 of each component; a pixel with any component not finite is flat.
        const bool finite = std::isfinite(p.normal[0]) && std::isfinite(p.normal[1]) && std::isfinite(p.normal[2]);
        const double n[3] = {finite ? p.normal[0] : 0.0, finite ? p.normal[1] : 0.0, finite ? p.normal[2] : 1.0};
        for (int c = 0; c < 3; ++c) EXPECT_EQ(normal.at(x, y, c), expected_sample(n[c] * 0.5 + 0.5, 255.0)) << "normal " << c;
    }
    // A flat normal is the usual (128, 128, 255).
    EXPECT_EQ(normal.at(0, 0, 0), 128u);
    EXPECT_EQ(normal.at(0, 0, 1), 128u);
    EXPECT_EQ(normal.at(0, 0, 2), 255u);
}

TEST(MaterialWriter, DirectXFlipsGreenOnly) {
    const fs::path dir = scratch("directx") / "set";
    MaterialOptions options;
    options.normal = NormalConvention::DirectX;
    texhost::write_material(dir, case_images(), options);
    const auto gl = testsupport::read_png(dir / "normal_opengl.png");
    const auto dx = testsupport::read_png(dir / "normal_directx.png");
    ASSERT_EQ(dx.channels, 3);
    for (int k = 0; k < 12; ++k) {
        const int x = k % 4, y = k / 4;
        const PixelCase& p = kPixels[k];
        const bool finite = std::isfinite(p.normal[0]) && std::isfinite(p.normal[1]) && std::isfinite(p.normal[2]);
        EXPECT_EQ(dx.at(x, y, 0), gl.at(x, y, 0)) << k;
        EXPECT_EQ(dx.at(x, y, 2), gl.at(x, y, 2)) << k;
        EXPECT_EQ(dx.at(x, y, 1), expected_sample(finite ? -p.normal[1] * 0.5 + 0.5 : 0.5, 255.0)) << k;
    }
    // Green up in one is green down in the other.
    EXPECT_GT(gl.at(2, 0, 1), 128u);
    EXPECT_LT(dx.at(2, 0, 1), 128u);
}

TEST(MaterialWriter, TheFolderHoldsTheNamedFilesOnly) {
    for (const NormalConvention convention : {NormalConvention::OpenGl, NormalConvention::DirectX}) {
        const fs::path dir = scratch("names") / "set";
        MaterialOptions options;
        options.normal = convention;
        texhost::write_material(dir, case_images(), options);
        const std::vector<std::string> names = texhost::material_file_names(options);
        EXPECT_EQ(names_in(dir), std::set<std::string>(names.begin(), names.end()));
        EXPECT_EQ(names.size(), convention == NormalConvention::DirectX ? 10u : 9u);
    }
}

// The glTF's buffer holds what its accessors say: a plane with the image's aspect, facing +Z, u along +X, v down.
TEST(MaterialWriter, GltfAgreesWithItsBufferAndFiles) {
    MaterialImages m;
    m.width = 6;
    m.height = 3;
    m.base_colour.assign(54, 0.5f);
    m.height_map.assign(18, 0.5f);
    m.roughness.assign(18, 0.5f);
    m.normal.assign(54, 0.0f);
    for (std::size_t k = 2; k < 54; k += 3) m.normal[k] = 1.0f;
    const fs::path dir = scratch("gltf") / "set";
    MaterialOptions options;
    options.name = "oak \"quarter\" <sawn>";
    texhost::write_material(dir, m, options);
    const auto doc = nlohmann::json::parse(slurp(dir / "material.gltf"));
    EXPECT_EQ(doc["asset"]["version"], "2.0");
    EXPECT_EQ(doc["materials"][0]["name"], options.name);
    const std::string bin = slurp(dir / doc["buffers"][0]["uri"].get<std::string>());
    EXPECT_EQ(doc["buffers"][0]["byteLength"].get<std::size_t>(), bin.size());
    for (const auto& image : doc["images"]) EXPECT_TRUE(fs::exists(dir / image["uri"].get<std::string>())) << image;
    EXPECT_EQ(doc["images"][2]["uri"], "normal_opengl.png");
    // Each accessor's floats, read from the buffer through its view.
    auto floats = [&](int accessor) {
        const auto& a = doc["accessors"][accessor];
        const auto& v = doc["bufferViews"][a["bufferView"].get<int>()];
        std::vector<float> out(v["byteLength"].get<std::size_t>() / 4);
        std::memcpy(out.data(), bin.data() + v["byteOffset"].get<std::size_t>(), out.size() * 4);
        return out;
    };
    const std::vector<float> positions = floats(0), normals = floats(1), tangents = floats(2), uvs = floats(3);
    ASSERT_EQ(positions.size(), 12u);
    ASSERT_EQ(uvs.size(), 8u);
    for (int k = 0; k < 4; ++k) {
        // u grows with x, v falls as y grows: (0, 0) is the image's top-left corner.
        EXPECT_FLOAT_EQ(positions[3 * k], -1.0f + 2.0f * uvs[2 * k]) << k;
        EXPECT_FLOAT_EQ(positions[3 * k + 1], 0.5f - uvs[2 * k + 1]) << k;
        EXPECT_EQ(positions[3 * k + 2], 0.0f);
        EXPECT_EQ(std::vector<float>(normals.begin() + 3 * k, normals.begin() + 3 * k + 3), (std::vector<float>{0, 0, 1}));
        EXPECT_EQ(std::vector<float>(tangents.begin() + 4 * k, tangents.begin() + 4 * k + 4),
                  (std::vector<float>{1, 0, 0, 1}));
    }
    EXPECT_EQ(doc["accessors"][0]["max"], (nlohmann::json{1, 0.5, 0}));
    EXPECT_EQ(doc["accessors"][0]["min"], (nlohmann::json{-1, -0.5, 0}));
}

// The material's name in the MaterialX document: escaped for XML, control characters and stray bytes replaced.
TEST(MaterialWriter, MaterialXNamesEscapedAndFilesPresent) {
    const fs::path dir = scratch("mtlx") / "set";
    MaterialOptions options;
    options.name = std::string("a<b>&\"c'\x01\xff");
    texhost::write_material(dir, case_images(), options);
    const std::string text = slurp(dir / "material.mtlx");
    EXPECT_NE(text.find("doc=\"a&lt;b&gt;&amp;&quot;c&#39;?\xEF\xBF\xBD\""), std::string::npos) << text;
    // Every file input's value (type="filename" value="NAME") names a file of the set.
    const std::string marker = "type=\"filename\" value=\"";
    int named = 0;
    for (std::size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at + 1)) {
        const std::size_t begin = at + marker.size();
        const std::string name = text.substr(begin, text.find('"', begin) - begin);
        EXPECT_TRUE(fs::exists(dir / name)) << name;
        ++named;
    }
    EXPECT_EQ(named, 4);
}

// A set that cannot be written in full leaves every file as it was and no temporary behind.
TEST(MaterialWriter, AFailedWriteLeavesNothingBehind) {
    const fs::path dir = scratch("failed") / "set";
    texhost::write_material(dir, case_images(), MaterialOptions{});
    std::map<std::string, std::string> before;
    for (const std::string& name : names_in(dir)) before[name] = slurp(dir / name);

    // One of the set's names is now a folder: the new set is refused before anything is replaced.
    fs::remove(dir / "roughness.png");
    fs::create_directory(dir / "roughness.png");
    before.erase("roughness.png");
    MaterialImages other = case_images();
    for (float& v : other.base_colour) v = 0.25f;
    EXPECT_THROW(texhost::write_material(dir, other, MaterialOptions{}), texhost::ImageError);
    std::set<std::string> expected{"roughness.png"};
    for (const auto& [name, bytes] : before) expected.insert(name);
    EXPECT_EQ(names_in(dir), expected);
    for (const auto& [name, bytes] : before) EXPECT_EQ(slurp(dir / name), bytes) << name;

    // Images of the wrong size: nothing is made, not even the folder.
    MaterialImages short_of_pixels = case_images();
    short_of_pixels.roughness.pop_back();
    const fs::path fresh = dir.parent_path() / "fresh";
    EXPECT_THROW(texhost::write_material(fresh, short_of_pixels, MaterialOptions{}), texhost::ImageError);
    EXPECT_FALSE(fs::exists(fresh));
    // A folder whose parent is missing is not made either.
    EXPECT_THROW(texhost::write_material(dir.parent_path() / "no" / "such", case_images(), MaterialOptions{}),
                 texhost::ImageError);
    EXPECT_FALSE(fs::exists(dir.parent_path() / "no"));
}

TEST(MaterialWriter, RefusesImagesItCannotHold) {
    const struct {
        int width, height;
    } sizes[] = {{0, 3}, {4, 0}, {-1, -1}, {40000, 1}};
    for (const auto& s : sizes) {
        MaterialImages m;
        m.width = s.width;
        m.height = s.height;
        EXPECT_THROW(texhost::encode_material(m, MaterialOptions{}), texhost::ImageError) << s.width << "x" << s.height;
    }
}

TEST(MaterialFolderCheck, NamesWhatIsWrong) {
    const fs::path dir = scratch("check");
    std::ofstream(dir / "plain_file") << "x";
    fs::create_directories(dir / "set" / "height.exr");
    struct Case {
        fs::path folder;
        const char* message;  // "" when the folder is fine
    };
    const Case cases[] = {
        {dir / "new", ""},
        {dir, ""},
        {dir / "plain_file", "it is not a folder"},
        {dir / "missing" / "new", "cannot write"},
        {dir / "set", "height.exr"},
    };
    for (const Case& c : cases) {
        std::string message;
        try {
            texhost::check_material_folder(c.folder, MaterialOptions{});
        } catch (const texhost::ImageError& e) {
            message = e.what();
        }
        if (*c.message == '\0') EXPECT_EQ(message, "") << c.folder;
        else EXPECT_NE(message.find(c.message), std::string::npos) << c.folder << ": " << message;
    }
}

// ---- The one-layer look ------------------------------------------------------------------------------------------

TEST(SingleLook, ChannelsFromTheValueAndItsSlope) {
    const float values[] = {0.0f, 0.5f, 1.0f, -0.5f, 2.0f, kNaN};
    const Float3 bumps[] = {{0, 0, 0}, {1, 0, 0}, {0, -2, 0}, {0.5f, 0.5f, 1}, {0, 0, 0}, {0, 0, 0}};
    const texhost::ImageView view{6, 1, values, bumps};
    struct Case {
        const char* ramp;  // "" for none
        double lo, hi;
        double strength;
    };
    const Case cases[] = {{"", 0.0, 1.0, 1.0}, {"0:#000000,1:#ff8000", 0.0, 1.0, 2.0}, {"sepia", 1.0, -1.0, 0.5}};
    for (const Case& c : cases) {
        texhost::ValueEncoding encoding;
        encoding.lo = c.lo;
        encoding.hi = c.hi;
        if (*c.ramp) encoding.ramp = texhost::Ramp::parse(c.ramp);
        const MaterialImages m = texhost::single_look_material(view, encoding, c.strength);
        ASSERT_EQ(m.width, 6);
        ASSERT_EQ(m.height, 1);
        for (std::size_t k = 0; k < 6; ++k) {
            SCOPED_TRACE(std::string(c.ramp) + " pixel " + std::to_string(k));
            const double raw = (static_cast<double>(values[k]) - c.lo) / (c.hi - c.lo);
            const double f = std::isnan(raw) ? 0.0 : std::clamp(raw, 0.0, 1.0);
            EXPECT_EQ(m.height_map[k], static_cast<float>(f));
            EXPECT_EQ(m.roughness[k], static_cast<float>(texhost::kSingleLookRoughness));
            const double grey = texhost::srgb_to_linear(f);
            const texhost::Rgb colour = *c.ramp ? encoding.ramp->linear(f) : texhost::Rgb{grey, grey, grey};
            for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(m.base_colour[3 * k + i], static_cast<float>(colour[i]));
            const Float3 n = texhost::tangent_normal(bumps[k], c.strength);
            EXPECT_EQ(m.normal[3 * k], n.x);
            EXPECT_EQ(m.normal[3 * k + 1], n.y);
            EXPECT_EQ(m.normal[3 * k + 2], n.z);
        }
    }
    // A slope up to the right tilts the normal left; no normals at all give flat ones.
    const MaterialImages m = texhost::single_look_material(view, {}, 1.0);
    EXPECT_LT(m.normal[3], 0.0f);
    const MaterialImages flat = texhost::single_look_material(texhost::ImageView{6, 1, values, nullptr}, {}, 1.0);
    for (std::size_t k = 0; k < 6; ++k) EXPECT_EQ(flat.normal[3 * k + 2], 1.0f);
}

}  // namespace
