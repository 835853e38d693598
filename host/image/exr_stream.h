// An OpenEXR scan-line image written while its rows arrive, compressed by OpenEXR's own thread pool.
//
// Rows are gathered (as 16-bit floats for --half) until they fill a chunk of whole compression blocks (16 scan lines for ZIP, 32 for PIZ, ...:
// twice the thread count of them, at most about 64 MiB) and handed to OpenEXR in one call, which compresses the
// chunk's blocks side by side on its global thread pool and writes them in order. Memory: one chunk and the
// library's block buffers, never the whole image.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/image/byte_sink.h"

namespace texhost {

// OpenEXR's compression methods by the names OpenEXR gives them.
enum class ExrCompression { None, Rle, Zips, Zip, Piz, Pxr24, B44, B44a, Dwaa, Dwab };

// "none", "rle", "zips", "zip", "piz", "pxr24", "b44", "b44a", "dwaa", "dwab" (any case); throws ImageError naming
// them for anything else.
ExrCompression parse_exr_compression(std::string_view name);
std::string_view to_string(ExrCompression compression);
// Every name parse_exr_compression() takes, comma-separated, for help texts.
std::string exr_compression_names();

struct ExrFormat {
    int width = 0;
    int height = 0;
    // Channel names in pixel order; every pixel of write_rows() holds one 32-bit float per channel.
    std::vector<std::string> channels;
    bool half = false;  // store 16-bit floats instead of 32-bit ones
    ExrCompression compression = ExrCompression::Zip;
};

class ExrStream {
  public:
    // Starts the file on `out` (which must outlive the stream). `threads` blocks are compressed at once.
    ExrStream(ByteSink& out, const ExrFormat& format, int threads);
    ~ExrStream();
    ExrStream(const ExrStream&) = delete;
    ExrStream& operator=(const ExrStream&) = delete;

    // Appends `count` rows, top to bottom: width pixels of channels.size() floats each.
    void write_rows(const float* pixels, int count);
    // Writes what is left and the file's table of line offsets. Throws ImageError if rows are missing.
    void finish();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace texhost
