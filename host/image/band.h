// Rows of a render handed on as they are finished: the interface between the renderer and whatever consumes its
// rows (an image file written while the render runs, a buffer in memory).
#pragma once

#include "frame/plugin_api.h"

namespace texhost {

// Rows first_row to first_row + rows - 1 of an image `width` pixels wide, row-major, row 0 at the top.
struct RowBand {
    int first_row = 0;
    int rows = 0;
    int width = 0;
    const float* value = nullptr;
    // The bump normal of every pixel, or null when the render keeps no normals. A pixel whose call returned no
    // normal holds (0, 0, 0).
    const Float3* normal = nullptr;
};

// Receives a render's rows in order, top to bottom, from one thread at a time; finish() follows the last row.
// Either may throw: the render then stops and passes the exception on.
class BandSink {
  public:
    virtual ~BandSink() = default;
    virtual void write(const RowBand& band) = 0;
    virtual void finish() = 0;
};

}  // namespace texhost
