/*
 * Encodes render results as PNG or OpenEXR bytes in memory and writes them through staged files. A
 * value PNG maps each value through [lo, hi] to a fraction and stores it as one grey sample, or as
 * three sRGB samples when a ramp is set. A normal-map PNG stores a tangent-space normal per pixel,
 * each component mapped from [-1, 1] to [0, 1]. Both PNG kinds go through encode_png, which drives
 * libpng over a PngJob. encode_exr writes float channels. The stage functions choose the format
 * from the extension and stage the bytes, and the write functions commit one staged file.
 */
#include "host/image_io.h"

#include <fcntl.h>
#include <png.h>
#include <unistd.h>

#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfOutputFile.h>
#include <ImfStdIO.h>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "host/renderer.h"
#include "host/text.h"

namespace texhost {

namespace {

void check_size(int width, int height) {
    // The pixel count is taken in int64_t so that two large sides cannot overflow int before the
    // comparison.
    if (width < 1 || height < 1 || width > kMaxImageSide || height > kMaxImageSide ||
        int64_t{width} * height > kMaxImagePixels)
        throw ImageError("cannot encode an image of " + std::to_string(width) + "x" + std::to_string(height) +
                         " pixels");
}

void check_depth(int bit_depth) {
    // Only 8 and 16 are accepted, since the stride and put_sample assume one or two bytes per
    // sample.
    if (bit_depth != 8 && bit_depth != 16)
        throw ImageError("PNG bit depth " + std::to_string(bit_depth) + " is not supported (8 or 16)");
}

// A fraction in [0, 1] (NaN counts as 0) as an 8- or 16-bit sample, stored big-endian as PNG wants it.
void put_sample(unsigned char*& out, double fraction, int bit_depth) {
    // std::clamp would pass NaN through, hence the explicit test. Fractions out of range hold at
    // the ends, e.g. 1.5 → 255.
    const double c = std::isnan(fraction) ? 0.0 : std::clamp(fraction, 0.0, 1.0);
    if (bit_depth == 8) {
        *out++ = static_cast<unsigned char>(std::lround(c * 255.0));
    } else {
        // 0.5 → lround(32767.5) = 32768, stored as the bytes 0x80, 0x00 with the high byte first.
        const auto v = static_cast<unsigned>(std::lround(c * 65535.0));
        *out++ = static_cast<unsigned char>(v >> 8);
        *out++ = static_cast<unsigned char>(v & 0xFFu);
    }
}

// libpng reports errors by longjmp. Everything the encoder touches between setjmp and the jump is plain data set
// up beforehand, so the jump skips no destructor; the output callback never throws (it records a failure instead).
struct PngJob {
    const unsigned char* pixels = nullptr;  // rows of packed samples, top to bottom
    // Bytes per row of pixels.
    std::size_t stride = 0;
    int width = 0, height = 0, bit_depth = 8, color_type = PNG_COLOR_TYPE_GRAY;
    Bytes* out = nullptr;
    // Set by png_write_cb when an append fails. encode_png checks it after libpng returns.
    bool out_failed = false;
    // A fixed buffer, so recording a libpng message needs no allocation before the longjmp.
    char message[200] = {};
};

void png_write_cb(png_structp png, png_bytep data, png_size_t length) {
    // The io pointer is the job passed to png_set_write_fn.
    auto* job = static_cast<PngJob*>(png_get_io_ptr(png));
    if (job->out_failed) return;
    // An exception must not unwind through libpng's C frames, so a failed append is recorded, and
    // the chunks after it are dropped.
    try {
        job->out->insert(job->out->end(), data, data + length);
    } catch (...) {
        job->out_failed = true;
    }
}

// Output goes straight into memory, so there is nothing to flush.
void png_flush_cb(png_structp) {}

void png_error_cb(png_structp png, png_const_charp message) {
    auto* job = static_cast<PngJob*>(png_get_error_ptr(png));
    // The message is passed as a "%s" argument, never as the format, and is cut to fit the buffer.
    // The jump returns to the setjmp in run_png_job.
    std::snprintf(job->message, sizeof job->message, "%s", message ? message : "unknown libpng error");
    png_longjmp(png, 1);
}

// libpng warnings are ignored.
void png_warning_cb(png_structp, png_const_charp) {}

bool run_png_job(PngJob* job) {
    // The job is the error pointer, so png_error_cb can find its message buffer.
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, job, png_error_cb, png_warning_cb);
    if (!png) {
        std::snprintf(job->message, sizeof job->message, "libpng could not start");
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        std::snprintf(job->message, sizeof job->message, "libpng could not start");
        return false;
    }
    // A nonzero return means png_error_cb jumped here. The structs are freed, and job->message
    // already holds the reason.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, job, png_write_cb, png_flush_cb);
    png_set_IHDR(png, info, static_cast<png_uint_32>(job->width), static_cast<png_uint_32>(job->height), job->bit_depth,
                 job->color_type, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // Rows are written top to bottom, each stride bytes after the one before.
    for (int j = 0; j < job->height; ++j)
        png_write_row(png, job->pixels + static_cast<std::size_t>(j) * job->stride);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

Bytes encode_png(const std::vector<unsigned char>& pixels, int width, int height, int bit_depth, int color_type,
                 int channels) {
    Bytes out;
    PngJob job;
    job.pixels = pixels.data();
    // For example 3 RGB pixels at 16 bits: 3 * 3 * 2 = 18 bytes per row.
    job.stride = static_cast<std::size_t>(width) * static_cast<std::size_t>(channels) * (bit_depth / 8);
    job.width = width;
    job.height = height;
    job.bit_depth = bit_depth;
    job.color_type = color_type;
    job.out = &out;
    // A libpng error comes first. A failed append does not stop libpng, so out_failed is checked
    // on its own after a successful run.
    if (!run_png_job(&job)) throw ImageError(std::string("cannot encode PNG: ") + job.message);
    if (job.out_failed) throw ImageError("cannot encode PNG: out of memory");
    return out;
}

void check_range(const ValueEncoding& encoding) {
    // lo equal to hi would divide by zero in range_fraction, and NaN or an infinity fails
    // isfinite. hi below lo is accepted and reverses the mapping.
    if (!(encoding.hi != encoding.lo) || !std::isfinite(encoding.lo) || !std::isfinite(encoding.hi))
        throw ImageError("the value range must be two different finite numbers");
}

// The fraction of the value range a value lies at (1 at hi; NaN stays NaN).
double range_fraction(float value, const ValueEncoding& encoding) {
    // E.g. lo 0 and hi 2 put value 1 at 0.5. Values outside the range give fractions outside [0,
    // 1], which put_sample or the ramp holds at the ends.
    return (static_cast<double>(value) - encoding.lo) / (encoding.hi - encoding.lo);
}

}  // namespace

ImageFormat format_for(const std::filesystem::path& file) {
    // The extension is compared in lower case, so ".PNG" also counts.
    const std::string ext = lowercase(file.extension().string());
    if (ext == ".png") return ImageFormat::Png;
    if (ext == ".exr") return ImageFormat::Exr;
    throw ImageError("cannot tell the image format of " + quoted(file) + ": use a .png or .exr file name");
}

Bytes encode_value_png(const float* values, int width, int height, const ValueEncoding& encoding) {
    check_size(width, height);
    check_depth(encoding.bit_depth);
    check_range(encoding);
    const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    // The ramp decides both the channel count and the PNG colour type passed to encode_png below.
    const std::size_t channels = encoding.ramp ? 3 : 1;
    std::vector<unsigned char> packed(pixels * channels * static_cast<std::size_t>(encoding.bit_depth / 8));
    unsigned char* out = packed.data();
    for (std::size_t k = 0; k < pixels; ++k) {
        // A NaN value stays NaN here: put_sample writes it as 0, and the ramp takes its colour at
        // 0.
        const double f = range_fraction(values[k], encoding);
        if (!encoding.ramp) {
            put_sample(out, f, encoding.bit_depth);
            continue;
        }
        // The ramp's three sRGB components are written in order as R, G and B.
        for (const double c : encoding.ramp->srgb(f)) put_sample(out, c, encoding.bit_depth);
    }
    return encode_png(packed, width, height, encoding.bit_depth, encoding.ramp ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_GRAY,
                      static_cast<int>(channels));
}

Float3 tangent_normal(Float3 bump, double strength) {
    // The normal is (-s·bx, -s·by, 1) normalised. Bump (0, 0) gives (0, 0, 1), and bump (1, 0) at
    // strength 1 gives about (-0.707, 0, 0.707).
    const double nx = -strength * static_cast<double>(bump.x);
    const double ny = -strength * static_cast<double>(bump.y);
    const double length = std::sqrt(nx * nx + ny * ny + 1.0);
    // An overflowing or NaN bump makes the length non-finite, and the flat normal is returned.
    if (!std::isfinite(length)) return Float3{0.0f, 0.0f, 1.0f};
    return Float3{static_cast<float>(nx / length), static_cast<float>(ny / length), static_cast<float>(1.0 / length)};
}

Bytes encode_normal_map_png(const Float3* normals, int width, int height, const NormalMapEncoding& encoding) {
    check_size(width, height);
    check_depth(encoding.bit_depth);
    if (!std::isfinite(encoding.strength)) throw ImageError("the normal-map strength must be a finite number");
    const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    std::vector<unsigned char> packed(pixels * 3 * static_cast<std::size_t>(encoding.bit_depth / 8));
    unsigned char* out = packed.data();
    for (std::size_t k = 0; k < pixels; ++k) {
        const Float3 n = tangent_normal(normals[k], encoding.strength);
        // y_down flips the green channel for the convention in which y points down.
        const double y = encoding.y_down ? -static_cast<double>(n.y) : static_cast<double>(n.y);
        // [-1, 1] maps to [0, 1], so a zero component becomes 0.5, which is 128 at 8 bits.
        put_sample(out, static_cast<double>(n.x) * 0.5 + 0.5, encoding.bit_depth);
        put_sample(out, y * 0.5 + 0.5, encoding.bit_depth);
        put_sample(out, static_cast<double>(n.z) * 0.5 + 0.5, encoding.bit_depth);
    }
    return encode_png(packed, width, height, encoding.bit_depth, PNG_COLOR_TYPE_RGB, 3);
}

Bytes encode_exr(const float* values, const Float3* normals, int width, int height, const ValueEncoding* colour) {
    check_size(width, height);
    // A colour encoding without a ramp counts as none: its range is not checked, and no R, G or B
    // channels are written.
    if (colour && !colour->ramp) colour = nullptr;
    if (colour) check_range(*colour);
    // The ramp's linear colour of every pixel, one float triple each, laid out like the normals.
    std::vector<Float3> rgb;
    if (colour) {
        try {
            // Allocation failure is turned into an ImageError, like the other encoding errors.
            rgb.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
        } catch (const std::bad_alloc&) {
            throw ImageError("cannot encode OpenEXR: out of memory");
        }
        for (std::size_t k = 0; k < rgb.size(); ++k) {
            // OpenEXR gets the linear colour, not the sRGB encoding a PNG uses.
            const Rgb c = colour->ramp->linear(range_fraction(values[k], *colour));
            rgb[k] = Float3{static_cast<float>(c[0]), static_cast<float>(c[1]), static_cast<float>(c[2])};
        }
    }
    try {
        Imf::Header header(width, height);
        header.compression() = Imf::ZIP_COMPRESSION;
        header.channels().insert("Y", Imf::Channel(Imf::FLOAT));
        if (colour) {
            header.channels().insert("R", Imf::Channel(Imf::FLOAT));
            header.channels().insert("G", Imf::Channel(Imf::FLOAT));
            header.channels().insert("B", Imf::Channel(Imf::FLOAT));
        }
        if (normals) {
            header.channels().insert("N.X", Imf::Channel(Imf::FLOAT));
            header.channels().insert("N.Y", Imf::Channel(Imf::FLOAT));
            header.channels().insert("N.Z", Imf::Channel(Imf::FLOAT));
        }
        const std::size_t value_row = sizeof(float) * static_cast<std::size_t>(width);
        // rgb has the same layout as normals, so this row stride serves both.
        const std::size_t normal_row = sizeof(Float3) * static_cast<std::size_t>(width);
        Imf::FrameBuffer frame;
        // The library only reads through these pointers when writing.
        frame.insert("Y", Imf::Slice(Imf::FLOAT, reinterpret_cast<char*>(const_cast<float*>(values)), sizeof(float),
                                     value_row));
        if (colour) {
            char* base = reinterpret_cast<char*>(rgb.data());
            // Each channel's slice starts at its member's offset in Float3 and steps one Float3
            // per pixel.
            frame.insert("R", Imf::Slice(Imf::FLOAT, base + offsetof(Float3, x), sizeof(Float3), normal_row));
            frame.insert("G", Imf::Slice(Imf::FLOAT, base + offsetof(Float3, y), sizeof(Float3), normal_row));
            frame.insert("B", Imf::Slice(Imf::FLOAT, base + offsetof(Float3, z), sizeof(Float3), normal_row));
        }
        if (normals) {
            char* base = reinterpret_cast<char*>(const_cast<Float3*>(normals));
            frame.insert("N.X", Imf::Slice(Imf::FLOAT, base + offsetof(Float3, x), sizeof(Float3), normal_row));
            frame.insert("N.Y", Imf::Slice(Imf::FLOAT, base + offsetof(Float3, y), sizeof(Float3), normal_row));
            frame.insert("N.Z", Imf::Slice(Imf::FLOAT, base + offsetof(Float3, z), sizeof(Float3), normal_row));
        }
        Imf::StdOSStream stream;
        {
            Imf::OutputFile file(stream, header);
            file.setFrameBuffer(frame);
            file.writePixels(height);
        }
        const std::string data = stream.str();
        return Bytes(data.begin(), data.end());
    } catch (const std::exception& e) {
        throw ImageError(std::string("cannot encode OpenEXR: ") + e.what());
    }
}

void write_file_atomically(const std::filesystem::path& file, const Bytes& bytes) {
    // The staged copy is committed as a set of one.
    StagedFile staged = stage_file(file, bytes);
    commit_files({&staged});
}

StagedFile stage_file(const std::filesystem::path& file, const Bytes& bytes) {
    try {
        StagedFile staged(file);
        staged.write(bytes.data(), bytes.size());
        return staged;
    } catch (const FileError& e) {
        throw ImageError(e.what());
    }
}

void commit_files(std::initializer_list<StagedFile*> files) {
    try {
        // Commits every staged file as one step, turning FileError into ImageError.
        commit_together(files);
    } catch (const FileError& e) {
        throw ImageError(e.what());
    }
}

void check_writable(const std::filesystem::path& given) {
    auto fail = [&](const std::string& why) { return ImageError("cannot write " + quoted(given) + ": " + why); };
    // A path such as "out/" names no file and is rejected first.
    if (given.filename().empty()) throw fail("not a file name");
    std::filesystem::path file;
    try {
        file = final_target(given);  // a link's target is what gets written
    } catch (const FileError& e) {
        throw ImageError(e.what());
    }
    // A bare file name is checked against the current folder.
    const std::filesystem::path dir = file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
    std::error_code ec;
    // The error_code form does not throw. A missing folder gives a status that fails exists.
    const auto dir_status = std::filesystem::status(dir, ec);
    if (!std::filesystem::exists(dir_status)) throw fail("folder " + quoted(dir) + " does not exist");
    if (!std::filesystem::is_directory(dir_status)) throw fail(quoted(dir) + " is not a folder");
    // errno from access gives the reason, e.g. permission denied.
    if (::access(dir.c_str(), W_OK) != 0) throw fail(std::strerror(errno));
    // The target itself must not be a folder, even if the folder containing it is writable.
    if (std::filesystem::is_directory(std::filesystem::status(file, ec))) throw fail("it is a folder");
}

StagedFile stage_value_image(const std::filesystem::path& file, const RenderResult& result,
                             const ValueEncoding& encoding) {
    // Both enum values return. The throw after the switch is reached only for any other value.
    switch (format_for(file)) {
        case ImageFormat::Png:
            return stage_file(file, encode_value_png(result.value.data(), result.width, result.height, encoding));
        case ImageFormat::Exr:
            // Normals go into the EXR only when the render produced them.
            return stage_file(file, encode_exr(result.value.data(), result.has_normal() ? result.normal.data() : nullptr,
                                               result.width, result.height, &encoding));
    }
    throw ImageError("cannot tell the image format of " + quoted(file));
}

StagedFile stage_normal_map(const std::filesystem::path& file, const RenderResult& result,
                            const NormalMapEncoding& encoding) {
    // The missing-normals error comes before the format check, so it is the one reported when both
    // apply.
    if (!result.has_normal())
        throw ImageError("no normal map for " + quoted(file) + ": the render has no normals (\"Analytic BumpMp\" is off)");
    if (format_for(file) != ImageFormat::Png)
        throw ImageError("a normal map is written as PNG: use a .png file name instead of " + quoted(file));
    return stage_file(file, encode_normal_map_png(result.normal.data(), result.width, result.height, encoding));
}

void write_value_image(const std::filesystem::path& file, const RenderResult& result, const ValueEncoding& encoding) {
    StagedFile staged = stage_value_image(file, result, encoding);
    commit_files({&staged});
}

void write_normal_map(const std::filesystem::path& file, const RenderResult& result,
                      const NormalMapEncoding& encoding) {
    StagedFile staged = stage_normal_map(file, result, encoding);
    commit_files({&staged});
}

}  // namespace texhost
