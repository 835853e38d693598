// Measures of a material's base colour as an 8-bit sRGB image shows it, for the checks of the shipped presets
// (host/material/compose_test.cpp, bench/preset_check.cpp).
#pragma once

#include <array>
#include <vector>

#include "host/material/material.h"

namespace texhost {

// The base colour as 8-bit sRGB samples, as a colour PNG stores it: 3 per pixel.
std::vector<int> base_colour_srgb8(const MaterialImages& material);

// The share (0 to 1) of the pixels that hold the commonest exact colour.
double commonest_colour_share(const std::vector<int>& srgb8);

// The mean difference across the wrap-around edges (the last column against the first, the last row against the
// first) over the mean difference of neighbouring columns (rows) inside the image, x then y: about 1 for an image
// that tiles, many times that where copies side by side (one above the other) show a seam.
std::array<double, 2> seam_ratios(const std::vector<int>& srgb8, int width, int height);

// The mean absolute difference of two images' samples, in levels.
double mean_level_difference(const std::vector<int>& a, const std::vector<int>& b);

}  // namespace texhost
