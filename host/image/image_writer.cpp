/*
 * Turns rendered row bands into PNG or OpenEXR data. make_image_writer checks an ImageSpec and
 * picks PngWriter or ExrWriter. Each writer converts a band's floats and bump normals into its
 * format's pixels and passes the rows to its streaming encoder. ImageFiles runs one writer per
 * output file, each writing into a staged file. Its finish() ends every encoder and then commits
 * all staged files, plus any extras, in one step.
 */
#include "host/image/image_writer.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "host/image/png_stream.h"
#include "host/image/sample.h"
#include "host/image/geometry.h"

namespace texhost {

// Negates the bump's x and y into a surface tilt and normalizes. Example: bump (0.5, 0, z) with
// strength 2 gives (nx, ny) = (-1, 0) and length sqrt(2), so the result is (-0.707, 0, 0.707). A
// bump of (0, 0, anything) gives the flat (0, 0, 1).
Float3 tangent_normal(Float3 bump, double strength) {
    const double nx = -strength * static_cast<double>(bump.x);
    const double ny = -strength * static_cast<double>(bump.y);
    const double length = std::sqrt(nx * nx + ny * ny + 1.0);
    // A NaN or infinite bump component, or a product that overflows, makes the length non-finite;
    // the flat normal is returned instead of NaN components.
    if (!std::isfinite(length)) return Float3{0.0f, 0.0f, 1.0f};
    return Float3{static_cast<float>(nx / length), static_cast<float>(ny / length), static_cast<float>(1.0 / length)};
}


namespace {

void check_size(int width, int height) {
    // The pixel count is taken in 64 bits so that two large sides cannot overflow int before the
    // comparison.
    if (width < 1 || height < 1 || width > kMaxImageSide || height > kMaxImageSide ||
        int64_t{width} * height > kMaxImagePixels)
        throw ImageError("cannot encode an image of " + std::to_string(width) + "x" + std::to_string(height) +
                         " pixels");
}

void check_depth(int bit_depth) {
    if (bit_depth != 8 && bit_depth != 16)
        throw ImageError("PNG bit depth " + std::to_string(bit_depth) + " is not supported (8 or 16)");
}

// The normal map's vector of one bump normal: tangent space, green flipped for a +Y-down map.
Float3 map_normal(Float3 bump, const NormalMapEncoding& encoding) {
    Float3 n = tangent_normal(bump, encoding.strength);
    if (encoding.y_down) n.y = -n.y;
    return n;
}

// Used when a band has no normal array; through tangent_normal it becomes the flat (0, 0, 1).
const Float3 kNoNormal{0.0f, 0.0f, 0.0f};

Float3 normal_at(const RowBand& band, std::size_t k) { return band.normal ? band.normal[k] : kNoNormal; }

std::size_t band_pixels(const RowBand& band) {
    return static_cast<std::size_t>(band.rows) * static_cast<std::size_t>(band.width);
}

// PNG: each band's pixels packed into samples, then handed to the stream.
class PngWriter final : public BandSink {
  public:
    // A value image without a ramp gets one grey channel; a ramp colour or a normal-map vector
    // takes three. The bit depth comes from the encoding that matches the kind.
    PngWriter(ByteSink& out, const ImageSpec& spec, int threads)
        : spec_(spec),
          stream_(out,
                  PngFormat{spec.width, spec.height,
                            spec.kind == ImageSpec::Kind::Value && !spec.value.ramp ? 1 : 3,
                            spec.kind == ImageSpec::Kind::Value ? spec.value.bit_depth : spec.normal.bit_depth},
                  threads) {
        // A precomputed reciprocal of the range, so each pixel costs one multiply. With lo = 0 and
        // hi = 2, scale_ is 0.5, and a value of 1 becomes the fraction 0.5.
        scale_ = 1.0 / (spec.value.hi - spec.value.lo);
    }

    void write(const RowBand& band) override {
        packed_.resize(static_cast<std::size_t>(band.rows) * stream_.row_bytes());
        unsigned char* out = packed_.data();
        const std::size_t n = band_pixels(band);
        if (spec_.kind == ImageSpec::Kind::Value) {
            const int depth = spec_.value.bit_depth;
            for (std::size_t k = 0; k < n; ++k) {
                const double f = (static_cast<double>(band.value[k]) - spec_.value.lo) * scale_;
                if (!spec_.value.ramp) {
                    put_sample(out, f, depth);
                    continue;
                }
                for (const double c : spec_.value.ramp->srgb(f)) put_sample(out, c, depth);
            }
        } else {
            const int depth = spec_.normal.bit_depth;
            for (std::size_t k = 0; k < n; ++k) {
                const Float3 m = map_normal(normal_at(band, k), spec_.normal);
                // Each component in [-1, 1] is shifted to [0, 1], so the flat normal (0, 0, 1)
                // becomes (0.5, 0.5, 1).
                put_sample(out, static_cast<double>(m.x) * 0.5 + 0.5, depth);
                put_sample(out, static_cast<double>(m.y) * 0.5 + 0.5, depth);
                put_sample(out, static_cast<double>(m.z) * 0.5 + 0.5, depth);
            }
        }
        stream_.write_rows(packed_.data(), band.rows);
    }

    void finish() override { stream_.finish(); }

  private:
    ImageSpec spec_;
    PngStream stream_;
    double scale_ = 1.0;
    Bytes packed_;
};

// The channels of an OpenEXR file, in the order of the writer's interleaved pixels.
std::vector<std::string> exr_channels(const ImageSpec& spec) {
    // This order must match the interleaving in ExrWriter::write: Y first, then the ramp colour,
    // then the unconverted bump normal.
    if (spec.kind == ImageSpec::Kind::NormalMap) return {"R", "G", "B"};
    std::vector<std::string> names{"Y"};
    if (spec.value.ramp) names.insert(names.end(), {"R", "G", "B"});
    if (spec.exr_normals) names.insert(names.end(), {"N.X", "N.Y", "N.Z"});
    return names;
}

// OpenEXR: each band's pixels interleaved as the stream's channels, in floats.
class ExrWriter final : public BandSink {
  public:
    ExrWriter(ByteSink& out, const ImageSpec& spec, int threads)
        : spec_(spec),
          channels_(exr_channels(spec).size()),
          stream_(out, ExrFormat{spec.width, spec.height, exr_channels(spec), spec.exr.half, spec.exr.compression},
                  threads) {}

    void write(const RowBand& band) override {
        const std::size_t n = band_pixels(band);
        pixels_.resize(n * channels_);
        float* out = pixels_.data();
        for (std::size_t k = 0; k < n; ++k) {
            // A normal-map OpenEXR holds the same tangent-space vector as the PNG, but unshifted.
            // A value OpenEXR keeps the value and the bump normal exactly as rendered.
            if (spec_.kind == ImageSpec::Kind::NormalMap) {
                const Float3 m = map_normal(normal_at(band, k), spec_.normal);
                *out++ = m.x;
                *out++ = m.y;
                *out++ = m.z;
            } else {
                *out++ = band.value[k];
                if (spec_.value.ramp) {
                    // The ramp's linear-light colour: the usual meaning of R, G and B in OpenEXR.
                    const double f = (static_cast<double>(band.value[k]) - spec_.value.lo) / (spec_.value.hi - spec_.value.lo);
                    for (const double c : spec_.value.ramp->linear(f)) *out++ = static_cast<float>(c);
                }
                if (spec_.exr_normals) {
                    const Float3 p = normal_at(band, k);
                    *out++ = p.x;
                    *out++ = p.y;
                    *out++ = p.z;
                }
            }
        }
        stream_.write_rows(pixels_.data(), band.rows);
    }

    void finish() override { stream_.finish(); }

  private:
    ImageSpec spec_;
    std::size_t channels_;
    ExrStream stream_;
    std::vector<float> pixels_;
};

}  // namespace

std::unique_ptr<BandSink> make_image_writer(ByteSink& out, const ImageSpec& spec, int threads) {
    check_size(spec.width, spec.height);
    if (spec.kind == ImageSpec::Kind::NormalMap) {
        if (!std::isfinite(spec.normal.strength)) throw ImageError("the normal-map strength must be a finite number");
    } else if (!(spec.value.hi != spec.value.lo) || !std::isfinite(spec.value.lo) || !std::isfinite(spec.value.hi)) {
        throw ImageError("the value range must be two different finite numbers");
    }
    // OpenEXR has no PNG bit depth, so the depth check applies only to PNG writers.
    if (spec.format == ImageFormat::Exr) return std::make_unique<ExrWriter>(out, spec, threads);
    check_depth(spec.kind == ImageSpec::Kind::Value ? spec.value.bit_depth : spec.normal.bit_depth);
    return std::make_unique<PngWriter>(out, spec, threads);
}

ImageFiles::ImageFiles(const std::vector<std::pair<std::filesystem::path, ImageSpec>>& files, int threads) {
    for (const auto& [path, spec] : files) {
        files_.push_back(std::make_unique<StagedSink>(path));
        // The writer keeps a reference to the sink just pushed; the sink lives inside its
        // unique_ptr, so it keeps its address as the vector grows.
        writers_.push_back(make_image_writer(*files_.back(), spec, threads));
    }
}

ImageFiles::~ImageFiles() {
    writers_.clear();  // encoders first: they may still hold threads writing to the files
}

void ImageFiles::write(const RowBand& band) {
    for (auto& w : writers_) w->write(band);
}

void ImageFiles::finish() {
    // Finishing every encoder first flushes its remaining output into the staged files, so nothing
    // is committed incomplete.
    for (auto& w : writers_) w->finish();
    writers_.clear();
    std::vector<StagedFile*> all;
    for (auto& f : files_) all.push_back(&f->staged());
    for (StagedFile& f : extras_) all.push_back(&f);
    try {
        // The staged images and the extras from commit_with are committed together. A FileError is
        // rethrown as ImageError, so callers see a single error type.
        commit_together(all);
    } catch (const FileError& e) {
        throw ImageError(e.what());
    }
}

void ImageFiles::commit_with(StagedFile file) { extras_.push_back(std::move(file)); }

}  // namespace texhost
