#include "host/render/height_normal.h"

#include <cfloat>
#include <cmath>
#include <cstddef>


namespace texhost {

namespace {

// A slope as a float component: a zero distance (edges that round to the same float far from the origin) gives no
// slope, and a slope beyond float's range is held at its largest finite value, as a double that large does not
// convert to float.
float slope_component(double rise, double run) {
    if (run == 0.0 || std::isnan(rise)) return 0.0f;
    const double s = kHeightDepth * rise / run;
    if (std::isnan(s)) return 0.0f;
    return static_cast<float>(std::fmax(-static_cast<double>(FLT_MAX), std::fmin(static_cast<double>(FLT_MAX), s)));
}

}  // namespace

std::vector<float> column_edges(const Region& g, int width) {
    std::vector<float> edges(static_cast<std::size_t>(width) + 1);
    for (int i = 0; i <= width; ++i)
        edges[static_cast<std::size_t>(i)] = static_cast<float>(g.x0 + (g.x1 - g.x0) * i / width);
    return edges;
}

std::vector<float> row_edges(const Region& g, int height) {
    std::vector<float> edges(static_cast<std::size_t>(height) + 1);
    for (int j = 0; j <= height; ++j)
        edges[static_cast<std::size_t>(j)] = static_cast<float>(g.y1 - (g.y1 - g.y0) * j / height);
    return edges;
}

void height_bumps(const PointValue& value_at, const std::vector<float>& xs, const std::vector<float>& ys,
                  const std::vector<float>& x_edges, const std::vector<float>& y_edges, int row_begin, int row_end,
                  Float3* out) {
    const std::size_t width = xs.size();
    std::vector<float> across(width + 1);  // the value on the row's column edges, at the row centre's y
    std::vector<float> top(width), bottom(width);  // the value on the row's top and bottom edge, at column centres

    // The top edge of the first row; each further row's top edge is the bottom edge of the row above.
    for (std::size_t i = 0; i < width; ++i) top[i] = value_at(xs[i], y_edges[static_cast<std::size_t>(row_begin)]);
    for (int j = row_begin; j < row_end; ++j) {
        const auto row = static_cast<std::size_t>(j);
        const float y = ys[row];
        for (std::size_t i = 0; i <= width; ++i) across[i] = value_at(x_edges[i], y);
        for (std::size_t i = 0; i < width; ++i) bottom[i] = value_at(xs[i], y_edges[row + 1]);

        // Slopes along the image's right and up (the directions of the normal map's +X and +Y), whichever way
        // the region's axes run.
        const double run_y = std::fabs(static_cast<double>(y_edges[row]) - static_cast<double>(y_edges[row + 1]));
        Float3* line = out + static_cast<std::size_t>(j - row_begin) * width;
        for (std::size_t i = 0; i < width; ++i) {
            const double run_x = std::fabs(static_cast<double>(x_edges[i + 1]) - static_cast<double>(x_edges[i]));
            line[i] = Float3{slope_component(static_cast<double>(across[i + 1]) - static_cast<double>(across[i]), run_x),
                             slope_component(static_cast<double>(top[i]) - static_cast<double>(bottom[i]), run_y),
                             0.0f};
        }
        top.swap(bottom);
    }
}

}  // namespace texhost
