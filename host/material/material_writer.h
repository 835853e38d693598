// A material set: the channels of a MaterialImages written as the files a game engine or a DCC tool imports, all
// of them put in place together or none (host/image/file_commit.h).
//
//   base_colour.png          RGB, 8 bits, sRGB: each linear component c stored as round(srgb(c) * 255)
//   height.png               grey, 16 bits, linear: round(h * 65535)
//   height.exr               OpenEXR, one 32-bit float channel "Y": the height as it is (0 to 1)
//   roughness.png            grey, 8 bits, linear: round(r * 255)
//   metallic_roughness.png   RGB, 8 bits, linear, packed as glTF reads it: R 255 (no occlusion, for tools that read
//                            the file as occlusion-roughness-metallic), G the roughness, B 0 (the metallic: none)
//   normal_opengl.png        RGB, 8 bits, tangent space, +X right, +Y up the image, +Z out of the surface (the
//                            convention glTF and MaterialX use): each component n stored as round((n/2 + 1/2) * 255)
//   normal_directx.png       only with NormalConvention::DirectX: the same with green flipped (+Y down the image)
//   material.gltf            glTF 2.0: a square-pixelled plane (the image's aspect) facing +Z with positions,
//                            normals, tangents and texture coordinates, its material core metallic-roughness with
//                            baseColorTexture, metallicRoughnessTexture and normalTexture (normal_opengl.png)
//   material.bin             the plane's vertex and index data, which material.gltf names
//   material.mtlx            MaterialX 1.39: a standard_surface fed by image nodes reading base_colour.png,
//                            roughness.png and normal_opengl.png (through a normalmap node), and a displacement
//                            shader reading height.png
//
// The glTF and MaterialX documents name the other files by relative paths: the folder may be moved or zipped as
// it is. Pixel rows are written top first; a texture coordinate of (0, 0) is the image's top-left corner as glTF
// defines it, and the plane's +Y is the image's top.
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/image/byte_sink.h"
#include "host/image/file_commit.h"
#include "host/material/material.h"

namespace texhost {

// The orientation of a normal map's green channel.
enum class NormalConvention {
    OpenGl,   // +Y up the image (what glTF and MaterialX read)
    DirectX,  // +Y down the image (green flipped)
};

struct MaterialOptions {
    // The material's name inside material.gltf and material.mtlx (any text; escaped as each format needs).
    std::string name = "material";
    // DirectX also writes normal_directx.png; the glTF and MaterialX documents use normal_opengl.png either way.
    NormalConvention normal = NormalConvention::OpenGl;
    // Threads that compress the PNG and OpenEXR files (at least 1).
    int threads = 1;
};

// One file of the set: its name inside the folder and its bytes.
struct MaterialFile {
    std::string name;
    Bytes bytes;
};

// One image of the set, alone: the bytes of its file in the set (what the live preview serves of a material).
enum class MaterialMap {
    BaseColour,  // base_colour.png
    Height,      // height.png
    Roughness,   // roughness.png
};

// Throws ImageError for images of the wrong size or none.
Bytes encode_material_map(const MaterialImages& images, MaterialMap map, int threads = 1);

// The names of the set's files for these options, in the order encode_material() returns them.
std::vector<std::string> material_file_names(const MaterialOptions& options);

// Every file of the set, encoded in memory. Throws ImageError for images of the wrong size or none.
std::vector<MaterialFile> encode_material(const MaterialImages& images, const MaterialOptions& options);

// Checks, before any work is done, that the set can be written into `folder`: it is a folder or a name that can
// be made one (its parent is a writable folder), and each of the set's names there is a regular file or none.
// Throws ImageError with a one-line reason.
void check_material_folder(const std::filesystem::path& folder, const MaterialOptions& options);

// The set staged in `folder` (which must exist), not yet in place: for commit_files() with other files.
std::vector<StagedFile> stage_material(const std::filesystem::path& folder, const std::vector<MaterialFile>& files);

// Encodes the set and puts it in `folder` as one: every file replaced, or none, and the files of `with` (staged
// elsewhere, e.g. the look's settings) with them. A missing folder is made (its parent must exist) and removed
// again if the write fails. Throws ImageError.
void write_material(const std::filesystem::path& folder, const MaterialImages& images, const MaterialOptions& options,
                    std::span<StagedFile* const> with = {});

}  // namespace texhost
