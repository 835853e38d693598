// Anti-aliasing by the host: every pixel the mean of N x N samples on a regular grid inside it, whatever the
// plug-in does on its own.
//
// How. A render with `aa` = N is the same request rendered N times wider and N times taller over the same region,
// then each N x N block of its pixels averaged (in double, rounded to float once) into one output pixel. Sample
// (a, b) of pixel (i, j) (0 <= a, b < N) therefore lies at
//
//     x = x0 + (x1 - x0) * (i * N + a + 0.5) / (W * N)      y = y1 - (y1 - y0) * (j * N + b + 0.5) / (H * N)
//
// the centres of an N x N grid of equal cells that fill the pixel: stratified, one sample per cell, at fixed
// positions. Each position is a function of the pixel's place in the whole image alone, and the large image is
// rendered in windows of itself (crop), so the output has the same bits for any thread count and for any crop
// tile. Offset vectors (`antialias`) span one sample's cell: a plug-in's own oversampling ("OSA") then jitters
// inside that cell, and its random draws follow the large image's seeds, as fixed as the positions.
//
// Normals are averaged the same way: a height normal is the pixel's mean slope (the mean of the cells' mean
// slopes); an analytic normal is the mean of the cells' bump vectors.
//
// N = 1 is the plain render, bit for bit. The cost is N x N times the plain render's.
#pragma once

#include "host/image/band.h"
#include "host/render/engine.h"
#include "host/render/request.h"

namespace texhost {

// The largest N of `aa`.
inline constexpr int kMaxSupersampling = 8;

// Renders `request` with N x N samples per pixel into `sink` (bands in row order, then finish()), through `engine`
// (in this process or a worker process). Throws RenderError for N outside 1 to kMaxSupersampling or an image too
// large to be supersampled (its sides times N beyond kMaxTiledSide), and whatever engine.render throws. The
// request's progress callback hears of output rows; its time limit covers the whole render.
RenderStats render_supersampled(RenderEngine& engine, const RenderRequest& request, int aa, BandSink& sink);

// The same into memory.
RenderResult render_supersampled(RenderEngine& engine, const RenderRequest& request, int aa);

}  // namespace texhost
