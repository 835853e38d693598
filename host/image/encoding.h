// How a render's value and normals become image samples: the value's range, bit depth and colour ramp, the normal
// map's strength and orientation, OpenEXR's compression and precision, and the file formats (image_io.h gives the
// pixel formulas).
#pragma once

#include <filesystem>
#include <optional>

#include "base/float3.h"
#include "host/image/exr_stream.h"
#include "host/image/ramp.h"

namespace texhost {

struct ValueEncoding {
    int bit_depth = 8;  // 8 or 16
    double lo = 0.0;    // the value shown black
    double hi = 1.0;    // the value shown white
    // Colour: the value's fraction of [lo, hi] looked up in this ramp (RGB PNG, and R, G, B in OpenEXR).
    std::optional<Ramp> ramp;
};

struct ExrEncoding {
    ExrCompression compression = ExrCompression::Zip;
    bool half = false;  // 16-bit float channels instead of 32-bit ones
};

struct NormalMapEncoding {
    int bit_depth = 8;      // 8 or 16
    double strength = 1.0;  // s in image_io.h's normal-map formula
    bool y_down = false;    // green grows towards the bottom of the image
};

// The tangent-space normal of image_io.h's normal-map formula for one bump vector (unit length, z > 0).
Float3 tangent_normal(Float3 bump, double strength = 1.0);

// The formats an output file name may ask for.
enum class ImageFormat { Png, Exr };

// The format of a file name by its extension (.png, .exr, case-insensitive). Throws ImageError for any other.
ImageFormat format_for(const std::filesystem::path& file);

}  // namespace texhost
