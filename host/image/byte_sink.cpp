/*
 * Implements the two byte sinks. MemorySink overwrites bytes it already holds and appends the
 * rest, so a seek back patches in place. StagedSink writes with pwrite at its own position into
 * the staged temporary and records the furthest byte written, which bounds seeks. Failures of
 * either surface as ImageError.
 */
#include "host/image/byte_sink.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "host/image/image_error.h"
#include "host/base/text.h"

namespace texhost {

void MemorySink::write(const void* data, std::size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    try {
        // position_ never exceeds out_.size(), since seek refuses past the end. Example: six bytes
        // held, at 4, writing "XYZW": overlap 2 overwrites "ef", then "ZW" is appended, giving
        // "abcdXYZW".
        const std::size_t overlap = std::min(size, out_.size() - position_);
        if (overlap > 0) std::memcpy(out_.data() + position_, bytes, overlap);  // out_.data() may be null
        out_.insert(out_.end(), bytes + overlap, bytes + size);
    } catch (const std::bad_alloc&) {
        // The position is not advanced when memory runs out.
        throw ImageError("not enough memory for the encoded image");
    }
    position_ += size;
}

void MemorySink::seek(uint64_t offset) {
    if (offset > out_.size()) throw ImageError("cannot seek past the end of an encoded image");
    position_ = static_cast<std::size_t>(offset);
}

namespace {

// Turns StagedFile's FileError into ImageError, so the constructor throws only what its header
// promises.
StagedFile open_staged(const std::filesystem::path& file) {
    try {
        return StagedFile(file);
    } catch (const FileError& e) {
        throw ImageError(e.what());
    }
}

}  // namespace

StagedSink::StagedSink(const std::filesystem::path& file) : file_(open_staged(file)) {}

void StagedSink::write(const void* data, std::size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    std::size_t written = 0;
    while (written < size) {
        // pwrite at an explicit offset, so the descriptor's own offset plays no part; a short
        // write loops for the rest.
        const ssize_t n = ::pwrite(file_.fd(), bytes + written, size - written, static_cast<off_t>(position_ + written));
        if (n < 0 && errno == EINTR) continue;
        // A zero return counts as failure, so the loop cannot spin forever.
        if (n <= 0)
            throw ImageError("cannot write " + quoted(file_.target()) + ": " + (n < 0 ? std::strerror(errno) : "short write"));
        written += static_cast<std::size_t>(n);
    }
    position_ += size;
    // size_ is the furthest byte ever written; a write after a seek back inside the file leaves it
    // unchanged.
    size_ = std::max(size_, position_);
}

void StagedSink::seek(uint64_t offset) {
    if (offset > size_) throw ImageError("cannot write " + quoted(file_.target()) + ": seek past the end");
    position_ = offset;
}

}  // namespace texhost
