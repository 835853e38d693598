// texhost's image files: the value as grey PNG (8 or 16 bits) or OpenEXR (32-bit float), the bump normal as a
// tangent-space normal map PNG, encoded in memory (for a server) or written to a file atomically.
//
// Value PNG: each value v is mapped linearly from [lo, hi] (default [0, 1]) to [0, 1], clamped, and stored as
// round(v * 255) or round(v * 65535); NaN stores 0. With a colour ramp (host/image/ramp.h) the same fraction picks the
// ramp's colour instead, stored as RGB: round(c * 255) or round(c * 65535) of each sRGB component.
//
// OpenEXR: one 32-bit float channel "Y" with the values as the plug-in returned them (no clamping), and, when the
// render has normals, the three float channels "N.X", "N.Y", "N.Z" with the render's bump vector unchanged (the
// plug-in's own normal, or the height slope: renderer.h). With a colour ramp, also "R", "G", "B": the ramp's
// linear-light colour of each value. ZIP compression (lossless), scan lines top to bottom, the render's row order.
//
// Normal map PNG (RGB, 8 or 16 bits), tangent space, +Z out of the surface:
//
//   The plug-ins' bump normal p points up the slope of the texture value (it is the value's gradient up to a
//   positive factor). Taking the value as a height on the image plane, the surface normal tilts the other way:
//
//       n = normalize(-s * p.x, -s * p.y, 1)          s = strength (default 1)
//
//   p.z, the part along the surface normal, tilts nothing and is not used. Axes: +X to the right of the image,
//   +Y to the top of the image (texture y points up the image), +Z towards the viewer — the usual "Y up"
//   convention. With y_down the green channel is flipped for tools that expect +Y to point down the image.
//   Each component c in [-1, 1] is stored as round((c * 0.5 + 0.5) * 255) (or * 65535): a flat pixel is
//   (128, 128, 255). A non-finite normal is stored flat.
//
// Files are written to a temporary file in the target's folder and renamed over the target when complete, so a
// failed write never leaves a partial image behind (host/image/file_commit.h: links followed, mode and owner kept,
// temporaries removed on SIGINT and SIGTERM, several files committed as one).
#pragma once

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/float3.h"
#include "host/image/byte_sink.h"
#include "host/image/encoding.h"
#include "host/image/file_commit.h"
#include "host/image/geometry.h"
#include "host/image/image_error.h"

namespace texhost {

// In-memory encoders. `values` and `normals` hold width * height entries, row 0 at the top.
Bytes encode_value_png(const float* values, int width, int height, const ValueEncoding& encoding = {});
Bytes encode_normal_map_png(const Float3* normals, int width, int height, const NormalMapEncoding& encoding = {});
// `normals` may be null: then only the "Y" channel is written. With `colour` holding a ramp, the channels "R", "G",
// "B" hold the ramp's linear colour of each value, over colour->lo to colour->hi.
Bytes encode_exr(const float* values, const Float3* normals, int width, int height,
                 const ValueEncoding* colour = nullptr, const ExrEncoding& exr = {});

// Writes `bytes` to `file` through a temporary file in the same folder and a rename. Throws ImageError with a
// one-line reason (unwritable folder, disk full ...); the target is then untouched and no temporary is left.
void write_file_atomically(const std::filesystem::path& file, const Bytes& bytes);

// The two steps of that write, for files that must be replaced together: stage each (written, not yet in place),
// then commit them as one (all replaced, or none). Both throw ImageError.
StagedFile stage_file(const std::filesystem::path& file, const Bytes& bytes);
void commit_files(std::span<StagedFile* const> files);
inline void commit_files(std::initializer_list<StagedFile*> files) {
    commit_files(std::span<StagedFile* const>(files.begin(), files.size()));
}

// Checks, before any work is done, that `file` can be written: its folder exists and is writable and the name
// (links followed) is a regular file or none: not a folder, a device, a FIFO or a socket. Throws ImageError with the same one-line reason a failed write would give.
void check_writable(const std::filesystem::path& file);

// Encode and write atomically, straight into the file. The format follows the file's extension; a value PNG uses
// `encoding`, a value OpenEXR holds the floats (and the normals when the render has them, and the colour when
// `encoding` has a ramp), a normal-map OpenEXR the tangent-space normal in float "R", "G", "B".
void write_value_image(const std::filesystem::path& file, const ImageView& image, const ValueEncoding& encoding = {},
                       const ExrEncoding& exr = {});
void write_normal_map(const std::filesystem::path& file, const ImageView& image,
                      const NormalMapEncoding& encoding = {}, const ExrEncoding& exr = {});

// The same, staged for commit_files (a value image and its normal map are committed together).
StagedFile stage_value_image(const std::filesystem::path& file, const ImageView& image,
                             const ValueEncoding& encoding = {}, const ExrEncoding& exr = {});
StagedFile stage_normal_map(const std::filesystem::path& file, const ImageView& image,
                            const NormalMapEncoding& encoding = {}, const ExrEncoding& exr = {});

}  // namespace texhost
