// The shapes an image is described by, below everything that renders or writes one: a rectangle of texture space,
// a window of pixels, a finished image in memory, and the limits on an image's size.
#pragma once

#include <cstdint>

#include "base/float3.h"

namespace texhost {

// A rectangle of texture space: x from x0 to x1 (left to right), y from y0 to y1 (bottom to top).
struct Region {
    double x0 = -1.0, y0 = -1.0, x1 = 1.0, y1 = 1.0;
};

// A window of pixels: columns x to x + width - 1, rows y to y + height - 1 (row 0 at the top).
struct Window {
    int x = 0, y = 0, width = 0, height = 0;
};

// A whole image in memory, row-major, row 0 at the top: value[j * width + i] is the pixel in column i, row j.
// `normal` is laid out the same way, or null when the image has no normals.
struct ImageView {
    int width = 0;
    int height = 0;
    const float* value = nullptr;
    const Float3* normal = nullptr;

    bool has_normal() const { return normal != nullptr; }
};

// Limits on an image: the pixels one render produces (a crop window, or the whole image) have each side at most
// kMaxImageSide and at most kMaxImagePixels in all. The full image a crop window is cut from may have sides up to
// kMaxTiledSide: a texture too large for one render is rendered as tiles (on one machine or many).
inline constexpr int kMaxImageSide = 32768;
inline constexpr int64_t kMaxImagePixels = int64_t{1} << 28;
inline constexpr int kMaxTiledSide = 1 << 20;

}  // namespace texhost
