// A PNG written row by row while the rows arrive, its compression spread over threads.
//
// One deflate stream at zlib's default level takes longer than rendering a 2048 x 2048 image on eight cores, so
// the stream is cut into independent blocks of rows (about 256 KiB of filtered data each) that are deflated side
// by side with zlib, each primed with the 32 KiB before it as its dictionary: the compression ratio of one
// stream, at the speed of all cores. Blocks end on a byte boundary (a sync flush), so their deflate data simply
// follows one another in the IDAT chunks; the zlib check value is combined from the blocks' (adler32_combine).
// libpng writes the signature, the header chunk and the chunks themselves.
//
// Every row is filtered with the PNG "Up" filter (each byte minus the byte above it): measured on the plug-ins'
// images it compresses as well as libpng's adaptive choice of the five filters, or better for 16-bit samples, at
// a fraction of the time (the README's Performance section has the figures).
//
// Memory: the blocks in flight (at most twice the thread count) and one row; never the whole image.
#pragma once

#include <cstddef>
#include <memory>

#include "host/image/byte_sink.h"

namespace texhost {

struct PngFormat {
    int width = 0;
    int height = 0;
    int channels = 1;  // 1 grey, 3 RGB
    int bit_depth = 8;  // 8 or 16; samples big-endian as PNG stores them
};

class PngStream {
  public:
    // Writes the signature and the header to `out`. `threads` deflate blocks at once (at least 1); `level` is
    // zlib's compression level. Throws ImageError for a format PNG cannot hold.
    PngStream(ByteSink& out, const PngFormat& format, int threads, int level = 6);
    ~PngStream();
    PngStream(const PngStream&) = delete;
    PngStream& operator=(const PngStream&) = delete;

    // Bytes per row: width * channels * bit_depth / 8.
    std::size_t row_bytes() const;
    // Appends `count` rows of packed samples, row_bytes() each, from the top of the image down.
    void write_rows(const unsigned char* rows, int count);
    // Ends the image after its last row. Throws ImageError if rows are missing.
    void finish();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace texhost
