// How the set is made: each image is encoded in memory by the same streaming encoders as a render's files
// (png_stream.h, exr_stream.h), the glTF document by nlohmann/json and its buffer byte by byte (little-endian, as
// glTF demands), the MaterialX document as text. Writing stages every file beside its target and commits them as
// one, so that a set is never left half old and half new.
#include "host/material/material_writer.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <system_error>

#include "host/base/json.h"
#include "host/base/text.h"
#include "host/image/exr_stream.h"
#include "host/image/geometry.h"
#include "host/image/image_error.h"
#include "host/image/image_io.h"
#include "host/image/png_stream.h"
#include "host/image/ramp.h"
#include "host/image/sample.h"

namespace texhost {

namespace {

constexpr const char* kBaseColourFile = "base_colour.png";
constexpr const char* kHeightPngFile = "height.png";
constexpr const char* kHeightExrFile = "height.exr";
constexpr const char* kRoughnessFile = "roughness.png";
constexpr const char* kMetallicRoughnessFile = "metallic_roughness.png";
constexpr const char* kNormalOpenGlFile = "normal_opengl.png";
constexpr const char* kNormalDirectXFile = "normal_directx.png";
constexpr const char* kGltfFile = "material.gltf";
constexpr const char* kBufferFile = "material.bin";
constexpr const char* kMaterialXFile = "material.mtlx";

// ---- Checks -----------------------------------------------------------------------------------------------------

void check_images(const MaterialImages& m) {
    if (m.width < 1 || m.height < 1 || m.width > kMaxImageSide || m.height > kMaxImageSide ||
        int64_t{m.width} * m.height > kMaxImagePixels)
        throw ImageError("cannot write a material of " + std::to_string(m.width) + "x" + std::to_string(m.height) +
                         " pixels");
    const std::size_t n = static_cast<std::size_t>(m.width) * static_cast<std::size_t>(m.height);
    auto check = [&](const std::vector<float>& channel, std::size_t components, const char* name) {
        if (channel.size() != n * components)
            throw ImageError(std::string("the material's ") + name + " holds " + std::to_string(channel.size()) +
                             " floats, not " + std::to_string(n * components));
    };
    check(m.base_colour, 3, "base colour");
    check(m.height_map, 1, "height");
    check(m.roughness, 1, "roughness");
    check(m.normal, 3, "normal");
}

// ---- Images -----------------------------------------------------------------------------------------------------

// A PNG of the material's size: `pack(k, out)` writes the samples of pixel k (row-major) at `out` and moves on.
template <class Pack>
Bytes encode_png(const MaterialImages& m, int channels, int bit_depth, int threads, Pack pack) {
    Bytes bytes;
    MemorySink sink(bytes);
    PngStream png(sink, PngFormat{m.width, m.height, channels, bit_depth}, threads);
    std::vector<unsigned char> row(png.row_bytes());
    const std::size_t width = static_cast<std::size_t>(m.width);
    for (int j = 0; j < m.height; ++j) {
        unsigned char* out = row.data();
        for (std::size_t i = 0; i < width; ++i) pack(static_cast<std::size_t>(j) * width + i, out);
        png.write_rows(row.data(), 1);
    }
    png.finish();
    return bytes;
}

// A tangent-space normal map; `green` is +1 for the OpenGL convention, -1 for DirectX's.
Bytes encode_normal_png(const MaterialImages& m, double green, int threads) {
    return encode_png(m, 3, 8, threads, [&](std::size_t k, unsigned char*& out) {
        const float* n = &m.normal[3 * k];
        // A component that is not finite would store a tilt nobody asked for: such a pixel is stored flat.
        const bool finite = std::isfinite(n[0]) && std::isfinite(n[1]) && std::isfinite(n[2]);
        const double x = finite ? static_cast<double>(n[0]) : 0.0;
        const double y = finite ? green * static_cast<double>(n[1]) : 0.0;
        const double z = finite ? static_cast<double>(n[2]) : 1.0;
        put_sample(out, x * 0.5 + 0.5, 8);
        put_sample(out, y * 0.5 + 0.5, 8);
        put_sample(out, z * 0.5 + 0.5, 8);
    });
}

// One of the single-channel images (or the base colour), by the same encoder as the set's file.
Bytes encode_map(const MaterialImages& m, MaterialMap map, int threads) {
    switch (map) {
        case MaterialMap::BaseColour:
            // Linear light encoded as sRGB.
            return encode_png(m, 3, 8, threads, [&](std::size_t k, unsigned char*& out) {
                for (int c = 0; c < 3; ++c)
                    put_sample(out, linear_to_srgb(std::clamp(static_cast<double>(m.base_colour[3 * k + static_cast<std::size_t>(c)]), 0.0, 1.0)), 8);
            });
        case MaterialMap::Height:
            return encode_png(m, 1, 16, threads, [&](std::size_t k, unsigned char*& out) {
                put_sample(out, static_cast<double>(m.height_map[k]), 16);
            });
        case MaterialMap::Roughness:
            return encode_png(m, 1, 8, threads, [&](std::size_t k, unsigned char*& out) {
                put_sample(out, static_cast<double>(m.roughness[k]), 8);
            });
    }
    throw ImageError("unknown material map");
}

Bytes encode_height_exr(const MaterialImages& m, int threads) {
    Bytes bytes;
    MemorySink sink(bytes);
    ExrStream exr(sink, ExrFormat{m.width, m.height, {"Y"}, false, ExrCompression::Zip}, threads);
    exr.write_rows(m.height_map.data(), m.height);
    exr.finish();
    return bytes;
}

// ---- glTF ---------------------------------------------------------------------------------------------------------

// The plane's buffer: four vertices (top-left, top-right, bottom-left, bottom-right) and two triangles.
struct PlaneBuffer {
    Bytes bytes;
    // Byte offset and length of each attribute and of the indices, in the order of kAttributes.
    std::array<std::size_t, 5> offset{};
    std::array<std::size_t, 5> length{};
    float half_width = 1.0f;
    float half_height = 1.0f;
};

// glTF stores every number little-endian.
void put_u32(Bytes& b, uint32_t v) {
    for (int s = 0; s < 32; s += 8) b.push_back(static_cast<unsigned char>((v >> s) & 0xFFu));
}
void put_f32(Bytes& b, float v) { put_u32(b, std::bit_cast<uint32_t>(v)); }
void put_u16(Bytes& b, uint16_t v) {
    b.push_back(static_cast<unsigned char>(v & 0xFFu));
    b.push_back(static_cast<unsigned char>(v >> 8));
}

PlaneBuffer plane_buffer(int width, int height) {
    PlaneBuffer p;
    // The longer side spans 2 units (-1 to 1), the other keeps the image's aspect: pixels stay square.
    const double longer = static_cast<double>(std::max(width, height));
    p.half_width = static_cast<float>(static_cast<double>(width) / longer);
    p.half_height = static_cast<float>(static_cast<double>(height) / longer);
    const float w = p.half_width, h = p.half_height;
    const float positions[4][3] = {{-w, h, 0.0f}, {w, h, 0.0f}, {-w, -h, 0.0f}, {w, -h, 0.0f}};
    const float uvs[4][2] = {{0.0f, 0.0f}, {1.0f, 0.0f}, {0.0f, 1.0f}, {1.0f, 1.0f}};
    auto section = [&](int index, auto write) {
        p.offset[static_cast<std::size_t>(index)] = p.bytes.size();
        write();
        p.length[static_cast<std::size_t>(index)] = p.bytes.size() - p.offset[static_cast<std::size_t>(index)];
    };
    section(0, [&] {
        for (const auto& v : positions)
            for (float c : v) put_f32(p.bytes, c);
    });
    section(1, [&] {  // the normal: out of the plane, towards +Z
        for (int k = 0; k < 4; ++k)
            for (float c : {0.0f, 0.0f, 1.0f}) put_f32(p.bytes, c);
    });
    // The tangent points where u grows (+X); w = 1 makes the bitangent cross(normal, tangent) = +Y, where v falls:
    // the image's top, the way the normal map's green points.
    section(2, [&] {
        for (int k = 0; k < 4; ++k)
            for (float c : {1.0f, 0.0f, 0.0f, 1.0f}) put_f32(p.bytes, c);
    });
    section(3, [&] {
        for (const auto& t : uvs)
            for (float c : t) put_f32(p.bytes, c);
    });
    section(4, [&] {  // counter-clockwise seen from +Z, as glTF's front faces are
        for (uint16_t i : {0, 2, 1, 1, 2, 3}) put_u16(p.bytes, i);
    });
    return p;
}

constexpr int kFloat = 5126;         // glTF component types and buffer-view targets
constexpr int kUnsignedShort = 5123;
constexpr int kArrayBuffer = 34962;
constexpr int kElementArrayBuffer = 34963;

std::string gltf_text(const std::string& name, const PlaneBuffer& p) {
    Json doc;
    doc["asset"] = {{"version", "2.0"}, {"generator", "texhost"}};
    doc["scene"] = 0;
    doc["scenes"] = Json::array({{{"nodes", {0}}}});
    doc["nodes"] = Json::array({{{"mesh", 0}, {"name", name}}});
    doc["meshes"] = Json::array({{{"name", name},
                                  {"primitives",
                                   Json::array({{{"attributes",
                                                  {{"POSITION", 0}, {"NORMAL", 1}, {"TANGENT", 2}, {"TEXCOORD_0", 3}}},
                                                 {"indices", 4},
                                                 {"material", 0}}})}}});
    Json pbr = {{"baseColorTexture", {{"index", 0}}},
                {"metallicRoughnessTexture", {{"index", 1}}}};
    doc["materials"] = Json::array({{{"name", name}, {"pbrMetallicRoughness", pbr}, {"normalTexture", {{"index", 2}}}}});
    // Linear filtering with mipmaps, repeating: the textures may tile.
    doc["samplers"] = Json::array({{{"magFilter", 9729}, {"minFilter", 9987}, {"wrapS", 10497}, {"wrapT", 10497}}});
    doc["images"] = Json::array({{{"uri", kBaseColourFile}, {"mimeType", "image/png"}},
                                 {{"uri", kMetallicRoughnessFile}, {"mimeType", "image/png"}},
                                 {{"uri", kNormalOpenGlFile}, {"mimeType", "image/png"}}});
    doc["textures"] = Json::array({{{"sampler", 0}, {"source", 0}}, {{"sampler", 0}, {"source", 1}},
                                   {{"sampler", 0}, {"source", 2}}});
    doc["buffers"] = Json::array({{{"uri", kBufferFile}, {"byteLength", p.bytes.size()}}});
    Json views = Json::array();
    for (std::size_t k = 0; k < 5; ++k)
        views.push_back({{"buffer", 0},
                         {"byteOffset", p.offset[k]},
                         {"byteLength", p.length[k]},
                         {"target", k < 4 ? kArrayBuffer : kElementArrayBuffer}});
    doc["bufferViews"] = views;
    const double w = static_cast<double>(p.half_width), h = static_cast<double>(p.half_height);
    doc["accessors"] = Json::array({
        {{"bufferView", 0}, {"componentType", kFloat}, {"count", 4}, {"type", "VEC3"},
         {"min", {json_number(static_cast<float>(-w)), json_number(static_cast<float>(-h)), 0}},
         {"max", {json_number(static_cast<float>(w)), json_number(static_cast<float>(h)), 0}}},
        {{"bufferView", 1}, {"componentType", kFloat}, {"count", 4}, {"type", "VEC3"}},
        {{"bufferView", 2}, {"componentType", kFloat}, {"count", 4}, {"type", "VEC4"}},
        {{"bufferView", 3}, {"componentType", kFloat}, {"count", 4}, {"type", "VEC2"}},
        {{"bufferView", 4}, {"componentType", kUnsignedShort}, {"count", 6}, {"type", "SCALAR"}},
    });
    return json_text(doc);
}

// ---- MaterialX ----------------------------------------------------------------------------------------------------

// Text for an XML attribute: valid UTF-8 (a stray byte becomes U+FFFD, as in texhost's JSON), no control
// characters, the five special characters escaped.
std::string xml_attribute(const std::string& text) {
    const std::string utf8 =
        Json::parse(Json(text).dump(-1, ' ', false, Json::error_handler_t::replace)).get<std::string>();
    return html_escape(printable(utf8));
}

std::string materialx_text(const std::string& name) {
    std::string x;
    x += "<?xml version=\"1.0\"?>\n";
    x += "<materialx version=\"1.39\" colorspace=\"lin_rec709\">\n";
    x += "  <nodegraph name=\"NG_material\">\n";
    x += "    <image name=\"base_colour\" type=\"color3\">\n";
    x += "      <input name=\"file\" type=\"filename\" value=\"" + std::string(kBaseColourFile) +
         "\" colorspace=\"srgb_texture\" />\n";
    x += "    </image>\n";
    x += "    <image name=\"roughness\" type=\"float\">\n";
    x += "      <input name=\"file\" type=\"filename\" value=\"" + std::string(kRoughnessFile) + "\" />\n";
    x += "    </image>\n";
    x += "    <image name=\"normal_texture\" type=\"vector3\">\n";
    x += "      <input name=\"file\" type=\"filename\" value=\"" + std::string(kNormalOpenGlFile) + "\" />\n";
    x += "    </image>\n";
    x += "    <normalmap name=\"normal\" type=\"vector3\">\n";
    x += "      <input name=\"in\" type=\"vector3\" nodename=\"normal_texture\" />\n";
    x += "    </normalmap>\n";
    x += "    <image name=\"height\" type=\"float\">\n";
    x += "      <input name=\"file\" type=\"filename\" value=\"" + std::string(kHeightPngFile) + "\" />\n";
    x += "    </image>\n";
    x += "    <output name=\"base_colour_out\" type=\"color3\" nodename=\"base_colour\" />\n";
    x += "    <output name=\"roughness_out\" type=\"float\" nodename=\"roughness\" />\n";
    x += "    <output name=\"normal_out\" type=\"vector3\" nodename=\"normal\" />\n";
    x += "    <output name=\"height_out\" type=\"float\" nodename=\"height\" />\n";
    x += "  </nodegraph>\n";
    x += "  <standard_surface name=\"SR_material\" type=\"surfaceshader\">\n";
    x += "    <input name=\"base\" type=\"float\" value=\"1\" />\n";
    x += "    <input name=\"base_color\" type=\"color3\" nodegraph=\"NG_material\" output=\"base_colour_out\" />\n";
    x += "    <input name=\"metalness\" type=\"float\" value=\"0\" />\n";
    x += "    <input name=\"specular_roughness\" type=\"float\" nodegraph=\"NG_material\" output=\"roughness_out\" />\n";
    x += "    <input name=\"normal\" type=\"vector3\" nodegraph=\"NG_material\" output=\"normal_out\" />\n";
    x += "  </standard_surface>\n";
    // Height 0 to 1 as a displacement of at most a hundredth of the plane's size (texhost's normal maps assume
    // a relief of that order): a renderer that displaces shows the relief, others ignore it.
    x += "  <displacement name=\"DS_material\" type=\"displacementshader\">\n";
    x += "    <input name=\"displacement\" type=\"float\" nodegraph=\"NG_material\" output=\"height_out\" />\n";
    x += "    <input name=\"scale\" type=\"float\" value=\"0.01\" />\n";
    x += "  </displacement>\n";
    x += "  <surfacematerial name=\"M_material\" type=\"material\" doc=\"" + xml_attribute(name) + "\">\n";
    x += "    <input name=\"surfaceshader\" type=\"surfaceshader\" nodename=\"SR_material\" />\n";
    x += "    <input name=\"displacementshader\" type=\"displacementshader\" nodename=\"DS_material\" />\n";
    x += "  </surfacematerial>\n";
    x += "</materialx>\n";
    return x;
}

Bytes text_bytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

}  // namespace

Bytes encode_material_map(const MaterialImages& m, MaterialMap map, int threads) {
    check_images(m);
    return encode_map(m, map, std::max(threads, 1));
}

std::vector<std::string> material_file_names(const MaterialOptions& options) {
    std::vector<std::string> names{kBaseColourFile,    kHeightPngFile,     kHeightExrFile,
                                   kRoughnessFile,     kMetallicRoughnessFile, kNormalOpenGlFile};
    if (options.normal == NormalConvention::DirectX) names.push_back(kNormalDirectXFile);
    names.insert(names.end(), {kGltfFile, kBufferFile, kMaterialXFile});
    return names;
}

std::vector<MaterialFile> encode_material(const MaterialImages& m, const MaterialOptions& options) {
    check_images(m);
    const int threads = std::max(options.threads, 1);
    std::vector<MaterialFile> files;
    files.push_back({kBaseColourFile, encode_map(m, MaterialMap::BaseColour, threads)});
    files.push_back({kHeightPngFile, encode_map(m, MaterialMap::Height, threads)});
    files.push_back({kHeightExrFile, encode_height_exr(m, threads)});
    files.push_back({kRoughnessFile, encode_map(m, MaterialMap::Roughness, threads)});
    files.push_back({kMetallicRoughnessFile, encode_png(m, 3, 8, threads, [&](std::size_t k, unsigned char*& out) {
                         put_sample(out, 1.0, 8);
                         put_sample(out, static_cast<double>(m.roughness[k]), 8);
                         put_sample(out, 0.0, 8);
                     })});
    files.push_back({kNormalOpenGlFile, encode_normal_png(m, 1.0, threads)});
    if (options.normal == NormalConvention::DirectX)
        files.push_back({kNormalDirectXFile, encode_normal_png(m, -1.0, threads)});
    const PlaneBuffer plane = plane_buffer(m.width, m.height);
    files.push_back({kGltfFile, text_bytes(gltf_text(options.name, plane))});
    files.push_back({kBufferFile, plane.bytes});
    files.push_back({kMaterialXFile, text_bytes(materialx_text(options.name))});
    return files;
}

void check_material_folder(const std::filesystem::path& folder, const MaterialOptions& options) {
    auto fail = [&](const std::string& why) {
        return ImageError("cannot write the material to " + quoted(folder) + ": " + why);
    };
    std::error_code ec;
    const auto status = std::filesystem::status(folder, ec);
    if (std::filesystem::exists(status)) {
        if (!std::filesystem::is_directory(status)) throw fail("it is not a folder");
        for (const std::string& name : material_file_names(options)) check_writable(folder / name);
        return;
    }
    // A new folder: its parent must be a folder that can be written (check_writable says why not).
    check_writable(folder);
}

std::vector<StagedFile> stage_material(const std::filesystem::path& folder, const std::vector<MaterialFile>& files) {
    std::vector<StagedFile> staged;
    staged.reserve(files.size());
    for (const MaterialFile& f : files) staged.push_back(stage_file(folder / f.name, f.bytes));
    return staged;
}

void write_material(const std::filesystem::path& folder, const MaterialImages& images, const MaterialOptions& options,
                    std::span<StagedFile* const> with) {
    const std::vector<MaterialFile> files = encode_material(images, options);
    std::error_code ec;
    bool made = false;
    if (!std::filesystem::exists(folder, ec)) {
        made = std::filesystem::create_directory(folder, ec);
        if (ec) throw ImageError("cannot make the folder " + quoted(folder) + ": " + ec.message());
    }
    try {
        std::vector<StagedFile> staged = stage_material(folder, files);
        std::vector<StagedFile*> all;
        for (StagedFile& f : staged) all.push_back(&f);
        all.insert(all.end(), with.begin(), with.end());
        commit_files(all);
    } catch (...) {
        // The folder made for this set goes again: it holds nothing (the staged files are gone with their
        // temporaries), and remove() takes only an empty folder.
        if (made) std::filesystem::remove(folder, ec);
        throw;
    }
}

}  // namespace texhost
