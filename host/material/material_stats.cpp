/*
 * Measures a material's base colour as an 8-bit sRGB image shows it. base_colour_srgb8 makes that
 * image, and the other functions read its row-major list of 3 ints per pixel.
 * commonest_colour_share finds flat colour, seam_ratios checks tiling, and mean_level_difference
 * compares two images.
 */
#include "host/material/material_stats.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <stdexcept>
#include <unordered_map>

#include "host/image/ramp.h"

namespace texhost {

std::vector<int> base_colour_srgb8(const MaterialImages& m) {
    std::vector<int> out(m.base_colour.size());
    for (std::size_t k = 0; k < out.size(); ++k)
        out[k] = static_cast<int>(
            std::lround(linear_to_srgb(std::clamp(static_cast<double>(m.base_colour[k]), 0.0, 1.0)) * 255.0));
    return out;
}

double commonest_colour_share(const std::vector<int>& px) {
    std::unordered_map<int, std::size_t> counts;
    std::size_t most = 0;
    for (std::size_t k = 0; k + 2 < px.size(); k += 3)
        most = std::max(most, ++counts[(px[k] << 16) | (px[k + 1] << 8) | px[k + 2]]);
    return px.empty() ? 0.0 : static_cast<double>(most) / static_cast<double>(px.size() / 3);
}

std::array<double, 2> seam_ratios(const std::vector<int>& px, int w, int h) {
    if (w < 2 || h < 2 || px.size() != static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 3)
        throw std::invalid_argument("seam_ratios: an RGB image of at least 2 x 2 pixels");
    const auto diff = [&](int i0, int j0, int i1, int j1) {
        const std::size_t a = (static_cast<std::size_t>(j0) * static_cast<std::size_t>(w) + static_cast<std::size_t>(i0)) * 3;
        const std::size_t b = (static_cast<std::size_t>(j1) * static_cast<std::size_t>(w) + static_cast<std::size_t>(i1)) * 3;
        return std::abs(px[a] - px[b]) + std::abs(px[a + 1] - px[b + 1]) + std::abs(px[a + 2] - px[b + 2]);
    };
    double inside_x = 0, edge_x = 0, inside_y = 0, edge_y = 0;
    for (int j = 0; j < h; ++j) {
        for (int i = 0; i + 1 < w; ++i) inside_x += diff(i, j, i + 1, j);
        // The wrap-around pair in row j: the last column against the first.
        edge_x += diff(w - 1, j, 0, j);
    }
    for (int i = 0; i < w; ++i) {
        for (int j = 0; j + 1 < h; ++j) inside_y += diff(i, j, i, j + 1);
        edge_y += diff(i, h - 1, i, 0);
    }
    const double dw = w, dh = h;
    // Each edge sum covers h (or w) pairs, each inside sum (w-1)·h (or (h-1)·w). For 4×2 with
    // inside_x 12 and edge_x 4: (4/2)/(12/6) ≈ 1. The 1e-9 keeps a flat image from dividing by
    // zero.
    return {(edge_x / dh) / (inside_x / ((dw - 1.0) * dh) + 1e-9), (edge_y / dw) / (inside_y / ((dh - 1.0) * dw) + 1e-9)};
}

double mean_level_difference(const std::vector<int>& a, const std::vector<int>& b) {
    if (a.size() != b.size() || a.empty()) throw std::invalid_argument("mean_level_difference: images of one size");
    double sum = 0.0;
    for (std::size_t k = 0; k < a.size(); ++k) sum += std::abs(a[k] - b[k]);
    return sum / static_cast<double>(a.size());
}

}  // namespace texhost
