// Image files written band by band while a render runs: the value image (grey PNG, or OpenEXR with "Y" and the
// normal's "N.X", "N.Y", "N.Z") and the tangent-space normal map (RGB PNG, or OpenEXR "R", "G", "B" in floats),
// each a BandSink that converts its rows and passes them to a streaming encoder (png_stream.h, exr_stream.h).
// The pixel formats are those of image_io.h; the in-memory encoders there go through the same writers.
#pragma once

#include <filesystem>
#include <memory>
#include <vector>

#include "host/image/band.h"
#include "host/image/byte_sink.h"
#include "host/image/exr_stream.h"
#include "host/image/encoding.h"
#include "host/image/file_commit.h"
#include "host/image/image_error.h"

namespace texhost {

// What one output image holds and how it is encoded.
struct ImageSpec {
    enum class Kind { Value, NormalMap };
    Kind kind = Kind::Value;
    ImageFormat format = ImageFormat::Png;
    int width = 0;
    int height = 0;
    ValueEncoding value;        // a value PNG
    NormalMapEncoding normal;   // a normal map, PNG or OpenEXR
    ExrEncoding exr;            // any OpenEXR
    bool exr_normals = false;   // a value OpenEXR also holds the normal
};

// A writer of one image onto `out` (which must outlive it). `threads` bounds the encoder's threads.
// Throws ImageError for an encoding the format cannot hold.
std::unique_ptr<BandSink> make_image_writer(ByteSink& out, const ImageSpec& spec, int threads);

// The output files of one render: each written to its temporary as the rows arrive, and all of them (with any
// file handed to commit_with()) renamed into place together by finish() once every one is complete; on any
// failure (or destruction before finish()) none of the targets is touched.
class ImageFiles final : public BandSink {
  public:
    // Opens every file's temporary. Throws ImageError.
    ImageFiles(const std::vector<std::pair<std::filesystem::path, ImageSpec>>& files, int threads);
    ~ImageFiles() override;
    void write(const RowBand& band) override;
    void finish() override;
    // A file written apart (e.g. the render's settings) that is put in place with the images, or not at all.
    void commit_with(StagedFile file);

  private:
    std::vector<std::unique_ptr<StagedSink>> files_;
    std::vector<std::unique_ptr<BandSink>> writers_;
    std::vector<StagedFile> extras_;
};

}  // namespace texhost
