/*
 * Turns rendered images into PNG or EXR bytes, either in memory or straight into staged files
 * beside their targets, and puts those files in place. Each path builds an ImageSpec and hands the
 * whole image to make_image_writer as one band. Bytes go to a MemorySink, while files go to a
 * StagedSink. A staged file changes nothing on disk until commit_files renames it into place. Any
 * FileError from the commit layer is rethrown as ImageError, so callers catch one error type with
 * the same one-line message.
 */
#include "host/image/image_io.h"

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "host/image/image_writer.h"
#include "host/base/cores.h"
#include "host/base/text.h"

namespace texhost {

ImageFormat format_for(const std::filesystem::path& file) {
    // Lowercased, so "V.PNG" also matches. Only the last extension counts: "v.tar.png" gives
    // ".png", and a name without one throws.
    const std::string ext = lowercase(file.extension().string());
    if (ext == ".png") return ImageFormat::Png;
    if (ext == ".exr") return ImageFormat::Exr;
    throw ImageError("cannot tell the image format of " + quoted(file) + ": use a .png or .exr file name");
}

namespace {

// One image encoded in memory: the whole image as one band.
Bytes encode(const ImageSpec& spec, const float* values, const Float3* normals) {
    Bytes out;
    MemorySink sink(out);
    const std::unique_ptr<BandSink> writer = make_image_writer(sink, spec, available_cores());
    writer->write(RowBand{0, spec.height, spec.width, values, normals});
    writer->finish();
    return out;
}

}  // namespace

Bytes encode_value_png(const float* values, int width, int height, const ValueEncoding& encoding) {
    ImageSpec spec;
    spec.width = width;
    spec.height = height;
    spec.value = encoding;
    return encode(spec, values, nullptr);
}

Bytes encode_normal_map_png(const Float3* normals, int width, int height, const NormalMapEncoding& encoding) {
    ImageSpec spec;
    spec.kind = ImageSpec::Kind::NormalMap;
    spec.width = width;
    spec.height = height;
    spec.normal = encoding;
    return encode(spec, nullptr, normals);
}

Bytes encode_exr(const float* values, const Float3* normals, int width, int height, const ValueEncoding* colour,
                 const ExrEncoding& exr) {
    ImageSpec spec;
    // The colour encoding is used only when it has a ramp. With a null pointer or no ramp,
    // spec.value keeps its default.
    if (colour && colour->ramp) spec.value = *colour;
    spec.format = ImageFormat::Exr;
    spec.width = width;
    spec.height = height;
    spec.exr = exr;
    // Normal channels are written only when normals are passed.
    spec.exr_normals = normals != nullptr;
    return encode(spec, values, normals);
}

void write_file_atomically(const std::filesystem::path& file, const Bytes& bytes) {
    // Stages first and commits as a set of one. A single-file commit takes no folder lock.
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

void commit_files(std::span<StagedFile* const> files) {
    try {
        commit_together(files);
    } catch (const FileError& e) {
        throw ImageError(e.what());
    }
}

void check_writable(const std::filesystem::path& given) {
    auto fail = [&](const std::string& why) { return ImageError("cannot write " + quoted(given) + ": " + why); };
    if (given.filename().empty()) throw fail("not a file name");
    std::filesystem::path file;
    try {
        file = final_target(given);  // a link's target is what gets written
        // Given the original path, this follows the links again itself. A missing target passes,
        // since it would be created.
        check_replaceable(given);    // a regular file or none: never a device, a FIFO or a folder
    } catch (const FileError& e) {
        throw ImageError(e.what());
    }
    // A bare name such as "v.png" is checked against the current folder.
    const std::filesystem::path dir = file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
    std::error_code ec;
    // On error the status has no type, so exists() is false and the message reads "does not
    // exist".
    const auto dir_status = std::filesystem::status(dir, ec);
    if (!std::filesystem::exists(dir_status)) throw fail("folder " + quoted(dir) + " does not exist");
    if (!std::filesystem::is_directory(dir_status)) throw fail(quoted(dir) + " is not a folder");
    // Checks write permission on the folder, which is where the temporary is created, not on the
    // target itself.
    if (::access(dir.c_str(), W_OK) != 0) throw fail(std::strerror(errno));
}

namespace {

// A finished render written straight into a staged file, as one band.
StagedFile stage_whole(const std::filesystem::path& file, const ImageSpec& spec, const ImageView& result) {
    StagedSink out(file);
    const std::unique_ptr<BandSink> writer = make_image_writer(out, spec, available_cores());
    writer->write(RowBand{0, result.height, result.width, result.value, result.normal});
    writer->finish();
    // The file is complete but still unnamed or under a temporary name; the caller commits it,
    // alone or with others.
    return out.release();
}

}  // namespace

StagedFile stage_value_image(const std::filesystem::path& file, const ImageView& result,
                             const ValueEncoding& encoding, const ExrEncoding& exr) {
    ImageSpec spec;
    spec.format = format_for(file);
    spec.width = result.width;
    spec.height = result.height;
    spec.value = encoding;
    spec.exr = exr;
    // An EXR value image carries normals whenever the render has them.
    spec.exr_normals = result.has_normal();
    return stage_whole(file, spec, result);
}

StagedFile stage_normal_map(const std::filesystem::path& file, const ImageView& result,
                            const NormalMapEncoding& encoding, const ExrEncoding& exr) {
    // Refused before any temporary is created, so nothing is left to clean up.
    if (!result.has_normal())
        throw ImageError("no normal map for " + quoted(file) + ": the render has no normals (\"Analytic BumpMp\" is off)");
    ImageSpec spec;
    spec.kind = ImageSpec::Kind::NormalMap;
    spec.format = format_for(file);
    spec.width = result.width;
    spec.height = result.height;
    spec.normal = encoding;
    spec.exr = exr;
    return stage_whole(file, spec, result);
}

void write_value_image(const std::filesystem::path& file, const ImageView& result, const ValueEncoding& encoding,
                       const ExrEncoding& exr) {
    StagedFile staged = stage_value_image(file, result, encoding, exr);
    // Each write commits alone. To keep a value image and its normal map from one render, stage
    // both and pass them together to commit_files.
    commit_files({&staged});
}

void write_normal_map(const std::filesystem::path& file, const ImageView& result,
                      const NormalMapEncoding& encoding, const ExrEncoding& exr) {
    StagedFile staged = stage_normal_map(file, result, encoding, exr);
    commit_files({&staged});
}

}  // namespace texhost
