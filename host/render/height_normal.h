// Height normals: the texture value taken as a height field, its slope computed from the texture itself.
//
// A plug-in's own bump normal is not the slope of its value: each pattern texture returns the blend
// (T x N + Np) / (T + 1) of its noise vector N and its pattern's normal Np, and the clouds return the negated noise
// vector. A normal map that is to show the picture's relief needs the slope of the value, and this is where the
// renderer gets it.
//
// How the slope is taken. The plug-in is evaluated on the edges of each pixel: at the middle of its left and right
// edges (x -+ half a pixel, the pixel centre's y) and of its top and bottom edges (y +- half a pixel, the centre's
// x), and the slope is the difference over the distance:
//
//     dv/dx = (v(right) - v(left)) / (x_right - x_left)      dv/dy = (v(top) - v(bottom)) / (y_top - y_bottom)
//
// with the distances measured between the float coordinates actually passed. This is the mean of the value's
// derivative across the pixel (the difference of the value at the two ends of a segment is the integral of its
// derivative along it), so the slope is box-filtered over exactly one pixel, the same footprint the value's
// anti-aliasing uses; a step inside the pixel shows as the step divided by the pixel's width.
//
//   - From the plug-in, not from neighbouring pixels: the slope is sharp (a one-pixel step is not smeared over
//     three), exact at the image's border (no neighbour is missing there) and, as every edge point is a function
//     of the image's mapping alone, the same pixel of a crop tile gets the same bits as in the whole image.
//   - No offset vectors: each edge evaluation is one sample at exactly its point. With offset vectors an
//     oversampling plug-in would jitter each of the four evaluations at random by up to half a pixel, which is as
//     large as the distance the difference is taken over: the slope would be mostly jitter noise, differ from run
//     to run, and the draws would change the random sequence of the value image itself. Without them no random
//     number is drawn, the value image is the same bits with or without height normals, and the slope, already a
//     pixel-wide average, needs no further filtering.
//   - Neighbouring pixels share their common edge, so a W x H image takes (W + 1) x H + W x (H + 1) evaluations,
//     about two per pixel, instead of four.
//
// The bump vector handed on is p = (D x dv/dx, D x dv/dy, 0): the slope of the height D x v, with D = kHeightDepth
// texture units for a value step of 1. The normal map turns p into a tangent-space normal with the same formula
// as a plug-in's own bump normal, n = normalize(-s p.x, -s p.y, 1) (image_io.h).
#pragma once

#include <functional>
#include <vector>

#include "base/float3.h"
#include "host/image/geometry.h"

namespace texhost {

// Texture units of height for a value step of 1. A quarter of a pixel's width at the default 512 x 512 over the
// square from -1 to 1 would hide every gentle slope; one fiftieth of a unit shows the bevel of a brick, the vein of
// a marble and the ring of a wood as clear relief without turning a noise texture's every ripple into a cliff.
inline constexpr double kHeightDepth = 0.02;

// The x of every column edge (width + 1 of them, left to right) and the y of every row edge (height + 1, top to
// bottom) of an image of that size over `region`, computed like the pixel centres (request.h) and rounded to float.
std::vector<float> column_edges(const Region& region, int width);
std::vector<float> row_edges(const Region& region, int height);

// The value at a point of the render's plane, one sample with no offset vectors.
using PointValue = std::function<float(float x, float y)>;

// The bump vectors of rows [row_begin, row_end) of the image: out[(j - row_begin) * width + i] for column i, row j.
// `xs` and `ys` are the pixel centres, `x_edges` and `y_edges` the edges above.
void height_bumps(const PointValue& value_at, const std::vector<float>& xs, const std::vector<float>& ys,
                  const std::vector<float>& x_edges, const std::vector<float>& y_edges, int row_begin, int row_end,
                  Float3* out);

}  // namespace texhost
