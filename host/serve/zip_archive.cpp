// libzip writes an archive into a source of its own: a buffer source is opened as the archive, the files are added
// as sources over the caller's bytes (kept alive until the archive is closed, which is when libzip reads and
// deflates them), and after zip_close() the buffer source, kept by an extra reference, is read back.
#include "host/serve/zip_archive.h"

#include <zip.h>

#include <memory>
#include <stdexcept>

namespace texhost::serve {

namespace {

[[noreturn]] void fail(const std::string& what, zip_error_t* error) {
    throw std::runtime_error("cannot build the zip archive: " + what + ": " + zip_error_strerror(error));
}

// A zip_error_t of our own, released however the function ends.
struct Error {
    zip_error_t error;
    Error() { zip_error_init(&error); }
    ~Error() { zip_error_fini(&error); }
    Error(const Error&) = delete;
    Error& operator=(const Error&) = delete;
};

struct SourceFree {
    void operator()(zip_source_t* s) const { zip_source_free(s); }
};
using Source = std::unique_ptr<zip_source_t, SourceFree>;

}  // namespace

Bytes zip_archive(std::span<const MaterialFile> files, const std::string& folder) {
    Error error;
    Source buffer(zip_source_buffer_create(nullptr, 0, 0, &error.error));
    if (!buffer) fail("a buffer", &error.error);
    zip_t* archive = zip_open_from_source(buffer.get(), ZIP_TRUNCATE, &error.error);
    if (!archive) fail("opening", &error.error);
    // The archive now owns one reference of the buffer; this one survives zip_close() to read the result.
    zip_source_keep(buffer.get());
    // The archive's own error, copied before the archive is discarded with everything added to it.
    auto abandon = [&](const std::string& what) {
        zip_error_set(&error.error, zip_error_code_zip(zip_get_error(archive)),
                      zip_error_code_system(zip_get_error(archive)));
        zip_discard(archive);
        fail(what, &error.error);
    };
    const std::string prefix = folder.empty() ? std::string() : folder + "/";
    for (const MaterialFile& f : files) {
        zip_source_t* data = zip_source_buffer(archive, f.bytes.data(), f.bytes.size(), 0);
        if (!data) abandon(f.name);
        const zip_int64_t index = zip_file_add(archive, (prefix + f.name).c_str(), data, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            zip_source_free(data);
            abandon(f.name);
        }
        if (zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 0) < 0)
            abandon(f.name);
    }
    if (zip_close(archive) < 0) abandon("writing");

    // Read the finished archive out of the buffer source.
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_source_stat(buffer.get(), &stat) < 0 || !(stat.valid & ZIP_STAT_SIZE) || zip_source_open(buffer.get()) < 0)
        fail("reading back", zip_source_error(buffer.get()));
    Bytes out(static_cast<std::size_t>(stat.size));
    const zip_int64_t read = zip_source_read(buffer.get(), out.data(), out.size());
    zip_source_close(buffer.get());
    if (read < 0 || static_cast<zip_uint64_t>(read) != stat.size) fail("reading back", zip_source_error(buffer.get()));
    return out;
}

}  // namespace texhost::serve
