/*
 * Streams scan lines into an OpenEXR file written straight onto a ByteSink. The constructor sizes
 * one chunk from the compression's block height, the thread count, a 64 MiB cap and the image
 * height. It then allocates the chunk as floats or halves and opens an Imf::OutputFile over a
 * SinkStream. write_rows copies rows into the chunk and hands each full chunk to OpenEXR through a
 * FrameBuffer pointing at it. finish flushes the last partial chunk and destroys the OutputFile,
 * which writes the offset table. Library exceptions become ImageError; the stream's failed flag
 * catches sink errors OpenEXR swallows while closing.
 */
#include "host/image/exr_stream.h"

#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfIO.h>
#include <ImfOutputFile.h>
#include <ImfThreading.h>
#include <Imath/half.h>

#include <algorithm>
#include <memory>
#include <mutex>

#include "host/image/image_error.h"
#include "host/base/text.h"

namespace texhost {

namespace {

struct CompressionRow {
    ExrCompression compression;
    const char* name;
    Imf::Compression imf;
    int lines;  // scan lines per compressed block
};

// One table serves parsing, printing and the block height; adding a method needs only a row here.
constexpr CompressionRow kCompressions[] = {
    {ExrCompression::None, "none", Imf::NO_COMPRESSION, 1},     {ExrCompression::Rle, "rle", Imf::RLE_COMPRESSION, 1},
    {ExrCompression::Zips, "zips", Imf::ZIPS_COMPRESSION, 1},   {ExrCompression::Zip, "zip", Imf::ZIP_COMPRESSION, 16},
    {ExrCompression::Piz, "piz", Imf::PIZ_COMPRESSION, 32},     {ExrCompression::Pxr24, "pxr24", Imf::PXR24_COMPRESSION, 16},
    {ExrCompression::B44, "b44", Imf::B44_COMPRESSION, 32},     {ExrCompression::B44a, "b44a", Imf::B44A_COMPRESSION, 32},
    {ExrCompression::Dwaa, "dwaa", Imf::DWAA_COMPRESSION, 32},  {ExrCompression::Dwab, "dwab", Imf::DWAB_COMPRESSION, 256},
};

// Linear search; a value with no row gets kCompressions[3], the Zip row.
const CompressionRow& row_of(ExrCompression c) {
    for (const CompressionRow& r : kCompressions)
        if (r.compression == c) return r;
    return kCompressions[3];
}

// 64 << 20 bytes is 64 MiB, the cap on a chunk counted in 32-bit floats.
constexpr std::size_t kChunkBytes = std::size_t{64} << 20;

// OpenEXR's output as a ByteSink (the file or memory), so that it is written where it goes, not into a copy.
class SinkStream final : public Imf::OStream {
  public:
    explicit SinkStream(ByteSink& sink) : Imf::OStream("texhost image"), sink_(sink) {}
    void write(const char c[], int n) override {
        try {
            sink_.write(c, static_cast<std::size_t>(n));
        } catch (...) {
            failed = true;  // OpenEXR swallows errors while it closes a file: finish() checks this
            throw;
        }
    }
    // Position and seek map straight onto the sink, which lets OpenEXR go back and patch its
    // offset table; a seek past the written size throws ImageError.
    uint64_t tellp() override { return sink_.position(); }
    void seekp(uint64_t pos) override { sink_.seek(pos); }

    bool failed = false;

  private:
    ByteSink& sink_;
};

// OpenEXR compresses on one process-wide pool; it grows to the most threads any stream asked for.
void ensure_pool(int threads) {
    // The mutex makes check-and-grow one step for streams starting at once; the count only ever
    // rises.
    static std::mutex mutex;
    std::lock_guard<std::mutex> lock(mutex);
    if (Imf::globalThreadCount() < threads) Imf::setGlobalThreadCount(threads);
}

}  // namespace

// Input is trimmed and lowercased, so " ZIP " parses as Zip; the error message quotes the name as
// given.
ExrCompression parse_exr_compression(std::string_view name) {
    const std::string wanted = lowercase(trim(name));
    for (const CompressionRow& r : kCompressions)
        if (wanted == r.name) return r.compression;
    throw ImageError("unknown OpenEXR compression '" + std::string(name) + "' (known: " + exr_compression_names() + ")");
}

std::string_view to_string(ExrCompression compression) { return row_of(compression).name; }

std::string exr_compression_names() {
    std::string out;
    for (const CompressionRow& r : kCompressions) out += (out.empty() ? "" : ", ") + std::string(r.name);
    return out;
}

struct ExrStream::Impl {
    ExrFormat format;
    SinkStream stream;
    std::unique_ptr<Imf::OutputFile> file;
    // The chunk's samples in 32-bit floats, or in 16-bit ones (OpenEXR writes a channel's own type only). Left
    // uninitialised: every sample is written before the chunk goes to OpenEXR, and clearing megabytes here would
    // hold up the start of every render.
    std::unique_ptr<float[]> chunk;
    std::unique_ptr<Imath::half[]> halves;
    // chunk_rows is the chunk's capacity in rows, chunk_filled the rows it holds now, rows_written
    // every row accepted so far.
    int chunk_rows = 0;
    int chunk_first = 0;  // the image row of the chunk's first row
    int chunk_filled = 0;
    int rows_written = 0;

    Impl(ByteSink& out, const ExrFormat& f) : format(f), stream(out) {}

    std::size_t floats_per_row() const {
        return static_cast<std::size_t>(format.width) * format.channels.size();
    }

    void flush_chunk() {
        if (chunk_filled == 0) return;
        const std::size_t sample = format.half ? sizeof(Imath::half) : sizeof(float);
        const std::size_t pixel = sample * format.channels.size();
        const std::size_t row = pixel * static_cast<std::size_t>(format.width);
        const char* base = format.half ? reinterpret_cast<const char*>(halves.get())
                                       : reinterpret_cast<const char*>(chunk.get());
        Imf::FrameBuffer frame;
        // The chunk is interleaved: channel c starts c samples into a pixel, with x stride one
        // pixel and y stride one row. The origin (0, chunk_first) maps the buffer's first row to
        // that image row.
        for (std::size_t c = 0; c < format.channels.size(); ++c)
            frame.insert(format.channels[c],
                         Imf::Slice::Make(format.half ? Imf::HALF : Imf::FLOAT, base + c * sample,
                                          IMATH_NAMESPACE::V2i(0, chunk_first), format.width, chunk_filled, pixel, row));
        try {
            file->setFrameBuffer(frame);
            // writePixels takes the next chunk_filled scan lines in order, which is why
            // chunk_first advances by exactly that many.
            file->writePixels(chunk_filled);
        } catch (const ImageError&) {
            throw;
        } catch (const std::exception& e) {
            throw ImageError(std::string("cannot encode OpenEXR: ") + e.what());
        }
        chunk_first += chunk_filled;
        chunk_filled = 0;
    }
};

ExrStream::ExrStream(ByteSink& out, const ExrFormat& format, int threads) : impl_(std::make_unique<Impl>(out, format)) {
    Impl& s = *impl_;
    // Checking before any allocation also keeps row_bytes non-zero for the division below.
    if (format.width < 1 || format.height < 1 || format.channels.empty())
        throw ImageError("cannot encode an OpenEXR image of " + std::to_string(format.width) + "x" +
                         std::to_string(format.height) + " pixels");
    threads = std::max(1, threads);
    ensure_pool(threads);
    const CompressionRow& compression = row_of(format.compression);
    // Counted in floats even for halves, so a half chunk uses half the cap. Example: ZIP (16
    // lines), 4 threads, width 53, one channel: row_bytes 212, wanted 16*2*4 = 128, fitting
    // 67108864/212 = 316551. With height 150, chunk_rows is 128, and finish flushes the last 22.
    const std::size_t row_bytes = sizeof(float) * s.floats_per_row();
    const std::size_t wanted = static_cast<std::size_t>(compression.lines) * 2 * static_cast<std::size_t>(threads);
    const std::size_t fitting = std::max<std::size_t>(static_cast<std::size_t>(compression.lines), kChunkBytes / row_bytes);
    s.chunk_rows = static_cast<int>(std::min({wanted, fitting, static_cast<std::size_t>(format.height)}));
    try {
        const std::size_t samples = static_cast<std::size_t>(s.chunk_rows) * s.floats_per_row();
        if (format.half) s.halves = std::make_unique_for_overwrite<Imath::half[]>(samples);
        else s.chunk = std::make_unique_for_overwrite<float[]>(samples);
        Imf::Header header(format.width, format.height);
        header.compression() = compression.imf;
        for (const std::string& name : format.channels)
            header.channels().insert(name, Imf::Channel(format.half ? Imf::HALF : Imf::FLOAT));
        s.file = std::make_unique<Imf::OutputFile>(s.stream, header, threads);
    } catch (const ImageError&) {
        throw;
    } catch (const std::bad_alloc&) {
        throw ImageError("not enough memory to encode OpenEXR");
    } catch (const std::exception& e) {
        throw ImageError(std::string("cannot encode OpenEXR: ") + e.what());
    }
}

ExrStream::~ExrStream() = default;

void ExrStream::write_rows(const float* pixels, int count) {
    Impl& s = *impl_;
    // Extra rows are refused before anything is copied, so the chunk and counters stay as they
    // were.
    if (count < 0 || count > s.format.height - s.rows_written)
        throw ImageError("cannot encode OpenEXR: more rows than the image has");
    const std::size_t row = s.floats_per_row();
    while (count > 0) {
        // A batch can span chunk boundaries. With 126 of 128 rows filled, a batch of 5 takes 2,
        // flushes, then takes 3.
        const int take = std::min(count, s.chunk_rows - s.chunk_filled);
        const std::size_t at = static_cast<std::size_t>(s.chunk_filled) * row;
        const std::size_t n = static_cast<std::size_t>(take) * row;
        if (s.format.half) {
            // Each sample is converted to half here, since OpenEXR writes only the channel's own
            // type.
            for (std::size_t k = 0; k < n; ++k) s.halves[at + k] = Imath::half(pixels[k]);
        } else {
            std::copy(pixels, pixels + n, s.chunk.get() + at);
        }
        s.chunk_filled += take;
        s.rows_written += take;
        pixels += static_cast<std::size_t>(take) * row;
        count -= take;
        if (s.chunk_filled == s.chunk_rows) s.flush_chunk();
    }
}

void ExrStream::finish() {
    Impl& s = *impl_;
    // Missing rows throw before anything more is written, so a staged target is never committed
    // half-made.
    if (s.rows_written != s.format.height)
        throw ImageError("cannot encode OpenEXR: " + std::to_string(s.rows_written) + " of " +
                         std::to_string(s.format.height) + " rows written");
    s.flush_chunk();
    try {
        // Errors the OutputFile's destructor swallows are caught by the failed check below.
        s.file.reset();  // writes the line offset table
    } catch (const std::exception& e) {
        throw ImageError(std::string("cannot encode OpenEXR: ") + e.what());
    }
    if (s.stream.failed) throw ImageError("cannot encode OpenEXR: writing the file failed");
}

}  // namespace texhost
