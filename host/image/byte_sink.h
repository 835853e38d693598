// Where an encoder's bytes go: a growing buffer in memory, or a file staged beside its target (file_commit.h) and
// put in place only when complete. Both let an encoder go back and patch what it wrote (OpenEXR writes its
// table of line offsets last), so that an image is encoded straight into its file, band by band, without a copy
// of the whole encoded stream in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "host/image/file_commit.h"

namespace texhost {

using Bytes = std::vector<unsigned char>;

class ByteSink {
  public:
    virtual ~ByteSink() = default;
    // Writes at the current position and moves past what was written. Throws ImageError.
    virtual void write(const void* data, std::size_t size) = 0;
    virtual uint64_t position() const = 0;
    // Moves to `offset` (at most the size written so far).
    virtual void seek(uint64_t offset) = 0;
};

// The bytes collect in `out` (cleared first).
class MemorySink final : public ByteSink {
  public:
    explicit MemorySink(Bytes& out) : out_(out) { out_.clear(); }
    void write(const void* data, std::size_t size) override;
    uint64_t position() const override { return position_; }
    void seek(uint64_t offset) override;

  private:
    Bytes& out_;
    std::size_t position_ = 0;
};

// A new version of a file, written into its staged temporary (file_commit.h) at any position; put in place with
// release() and commit_files() (image_io.h) once complete. Destroyed before that, the target stays untouched.
class StagedSink final : public ByteSink {
  public:
    // Throws ImageError with a one-line reason (unwritable folder, not a file name ...).
    explicit StagedSink(const std::filesystem::path& file);
    void write(const void* data, std::size_t size) override;
    uint64_t position() const override { return position_; }
    void seek(uint64_t offset) override;
    StagedFile& staged() { return file_; }
    // The staged file, for committing; the sink must not be written afterwards.
    StagedFile release() { return std::move(file_); }

  private:
    StagedFile file_;
    uint64_t position_ = 0;
    uint64_t size_ = 0;
};

}  // namespace texhost
