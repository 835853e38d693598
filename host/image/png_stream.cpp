/*
 * Streams a PNG whose image data is compressed in parallel. write_rows Up-filters each row into
 * the current block, and submit hands each full block to a std::async job running deflate_block.
 * emit_oldest collects finished jobs in submission order and writes their output as IDAT chunks
 * through libpng. Each block is primed with the previous block's last 32 KiB, and only the first
 * block carries the zlib header. When there is more than one block, finish() appends the check
 * value combined from the blocks' adler32 values. libpng errors leave through setjmp in guarded
 * and come back as exceptions.
 */
#include "host/image/png_stream.h"

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <deque>
#include <exception>
#include <future>
#include <string>
#include <vector>

#include "host/image/image_error.h"

namespace texhost {

namespace {

constexpr std::size_t kBlockBytes = 256 * 1024;  // filtered bytes per independently deflated block
constexpr std::size_t kWindow = 32 * 1024;       // deflate's window: the dictionary each block is primed with
constexpr unsigned char kFilterUp = 2;

struct Deflated {
    Bytes data;
    Bytes raw;  // the block's filtered rows, handed back for the next block to fill
    uLong adler = 0;
    std::size_t raw_size = 0;
};

// One block as deflate data ending on a byte boundary, written into `out` (a buffer of an earlier block, reused).
// The first block carries the zlib header; the last one closes the stream (and, if it is also the first, writes
// the check value itself).
Deflated deflate_block(Bytes raw, const Bytes& dictionary, bool first, bool last, int level, Bytes out_buffer) {
    z_stream z{};
    // Window bits of 15 give the first block the zlib header. Later blocks use -15, raw deflate,
    // so their output can follow the earlier blocks' bytes directly.
    if (deflateInit2(&z, level, Z_DEFLATED, first ? 15 : -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw ImageError("cannot encode PNG: zlib could not start");
    struct End {
        z_stream* z;
        ~End() { deflateEnd(z); }
    } end{&z};
    // Priming with the previous block's tail lets matches reach back across the block boundary, as
    // they would in one continuous stream.
    if (!dictionary.empty() &&
        deflateSetDictionary(&z, dictionary.data(), static_cast<uInt>(dictionary.size())) != Z_OK)
        throw ImageError("cannot encode PNG: zlib refused the dictionary");

    Deflated out;
    out.data = std::move(out_buffer);
    out.raw_size = raw.size();
    out.adler = adler32(adler32(0L, Z_NULL, 0), raw.data(), static_cast<uInt>(raw.size()));
    // Sized to take the whole block in one pass; the extra bytes leave room for the flush marker
    // or the end of the stream.
    out.data.resize(deflateBound(&z, static_cast<uLong>(raw.size())) + 64);
    z.next_in = const_cast<Bytef*>(raw.data());
    z.avail_in = static_cast<uInt>(raw.size());
    // A sync flush ends the block on a byte boundary without closing the stream. Only the last
    // block finishes it, and a block that is both first and last also writes the zlib check value
    // itself.
    const int flush = last ? Z_FINISH : Z_SYNC_FLUSH;
    for (;;) {
        // The output pointer is rebuilt from total_out on every pass, because doubling the buffer
        // may move its data.
        z.next_out = out.data.data() + z.total_out;
        z.avail_out = static_cast<uInt>(out.data.size() - z.total_out);
        const int rc = deflate(&z, flush);
        if (rc == Z_STREAM_ERROR) throw ImageError("cannot encode PNG: zlib failed");
        // Done when deflate left free space and, for the last block, reported the stream end;
        // otherwise it ran out of room and the buffer doubles.
        if (z.avail_out != 0 && (rc == Z_STREAM_END || !last)) break;
        out.data.resize(out.data.size() * 2);
    }
    out.data.resize(z.total_out);
    out.raw = std::move(raw);
    return out;
}

}  // namespace

struct PngStream::Impl {
    ByteSink& out;
    PngFormat format;
    int threads;
    int level;
    std::size_t row_bytes = 0;
    std::size_t block_rows = 1;

    png_structp png = nullptr;
    png_infop info = nullptr;
    std::exception_ptr sink_error;
    char message[200] = {};

    Bytes previous_row;  // the last row written, for the Up filter (zeros above the first row)
    Bytes block;         // filtered rows of the block being filled
    Bytes dictionary;    // the last 32 KiB of the previous block
    int rows_written = 0;
    int rows_in_block = 0;
    bool first_block = true;
    bool own_trailer = false;  // the check value is appended here (the stream has more than one block)
    uLong adler = 1;
    std::deque<std::future<Deflated>> pending;
    // Buffers of written blocks, kept for the next ones: the same few buffers go round instead of fresh memory for
    // every block (whose first touch, page by page, costs more than the filtering itself).
    std::vector<Bytes> spare_raw, spare_out;

    Impl(ByteSink& sink, const PngFormat& f, int t, int l) : out(sink), format(f), threads(std::max(1, t)), level(l) {}

    ~Impl() {
        for (auto& job : pending)
            if (job.valid()) job.wait();
        if (png) png_destroy_write_struct(&png, &info);
    }

    static void write_cb(png_structp p, png_bytep data, png_size_t length) {
        auto* self = static_cast<Impl*>(png_get_io_ptr(p));
        // Once a write has failed, later output is dropped here; guarded rethrows the stored
        // exception.
        if (self->sink_error) return;
        try {
            self->out.write(data, length);
        } catch (...) {
            self->sink_error = std::current_exception();
            png_error(p, "write failed");
        }
    }
    static void flush_cb(png_structp) {}
    static void error_cb(png_structp p, png_const_charp text) {
        auto* self = static_cast<Impl*>(png_get_error_ptr(p));
        std::snprintf(self->message, sizeof self->message, "%s", text ? text : "unknown libpng error");
        png_longjmp(p, 1);
    }
    static void warning_cb(png_structp, png_const_charp) {}

    // Runs libpng calls; a libpng error (or a failed write) comes back as an exception.
    template <class F>
    void guarded(F&& calls) {
        // setjmp returns nonzero only after error_cb jumps back. A sink failure is rethrown as it
        // was; any other libpng error becomes an ImageError carrying libpng's message.
        if (setjmp(png_jmpbuf(png))) {
            if (sink_error) std::rethrow_exception(sink_error);
            throw ImageError(std::string("cannot encode PNG: ") + message);
        }
        calls();
    }

    void write_chunk(const char* name, const unsigned char* data, std::size_t size) {
        guarded([&] { png_write_chunk(png, reinterpret_cast<png_const_bytep>(name), data, size); });
    }

    void emit_oldest() {
        // get() waits for the oldest job and rethrows any exception from deflate_block. Taking
        // jobs from the front keeps the IDAT chunks in row order.
        Deflated d = pending.front().get();
        pending.pop_front();
        if (!d.data.empty()) write_chunk("IDAT", d.data.data(), d.data.size());
        // Extends the running checksum by this block's raw_size bytes, giving the checksum of all
        // filtered data so far.
        adler = adler32_combine(adler, d.adler, static_cast<z_off_t>(d.raw_size));
        d.raw.clear();
        spare_raw.push_back(std::move(d.raw));
        spare_out.push_back(std::move(d.data));
    }

    static Bytes take_spare(std::vector<Bytes>& spares) {
        if (spares.empty()) return Bytes();
        Bytes b = std::move(spares.back());
        spares.pop_back();
        return b;
    }

    void submit(bool last) {
        Bytes raw = std::move(block);
        block = take_spare(spare_raw);
        // The job gets the dictionary left by the previous block. That dictionary is then replaced
        // with this block's last 32 KiB, or the whole block if it is shorter, for the next job.
        Bytes dict = dictionary;
        const std::size_t keep = std::min(raw.size(), kWindow);
        dictionary.assign(raw.end() - static_cast<std::ptrdiff_t>(keep), raw.end());
        // A first block that is not also the last ends in a sync flush, so no block writes the
        // zlib check value and finish() must.
        if (first_block && !last) own_trailer = true;
        // The capture copies first_block before it is cleared below. The job owns its rows,
        // dictionary and output buffer, so the stream can keep filling the next block meanwhile.
        pending.push_back(std::async(std::launch::async,
                                     [raw = std::move(raw), dict = std::move(dict), first = first_block, last,
                                      lvl = level, out = take_spare(spare_out)]() mutable {
                                         return deflate_block(std::move(raw), dict, first, last, lvl, std::move(out));
                                     }));
        first_block = false;
        // The loop below keeps at most 2 * threads jobs in flight, emitting the oldest first.
        // After the last block it drains every job, so all IDAT data is out before finish().
        rows_in_block = 0;
        while (pending.size() >= static_cast<std::size_t>(2 * threads) || (last && !pending.empty())) emit_oldest();
    }
};

PngStream::PngStream(ByteSink& out, const PngFormat& format, int threads, int level)
    : impl_(std::make_unique<Impl>(out, format, threads, level)) {
    Impl& s = *impl_;
    if (format.width < 1 || format.height < 1 || format.width > 0x7FFFFFFF / 8 || format.height > 0x7FFFFFFF)
        throw ImageError("cannot encode a PNG of " + std::to_string(format.width) + "x" +
                         std::to_string(format.height) + " pixels");
    if (format.bit_depth != 8 && format.bit_depth != 16)
        throw ImageError("PNG bit depth " + std::to_string(format.bit_depth) + " is not supported (8 or 16)");
    if (format.channels != 1 && format.channels != 3)
        throw ImageError("a PNG here has 1 (grey) or 3 (RGB) channels, not " + std::to_string(format.channels));
    s.row_bytes = static_cast<std::size_t>(format.width) * static_cast<std::size_t>(format.channels) *
                  static_cast<std::size_t>(format.bit_depth / 8);
    // Each filtered row adds one filter-type byte. With 700-pixel 16-bit RGB rows of 4200 bytes,
    // 262144 / 4201 gives 62 rows per block. A row longer than a block still makes a block of one
    // row.
    s.block_rows = std::max<std::size_t>(1, kBlockBytes / (s.row_bytes + 1));
    // The Up filter treats the row above the first as zeros, so the first row is stored unchanged.
    s.previous_row.assign(s.row_bytes, 0);

    s.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &s, Impl::error_cb, Impl::warning_cb);
    if (!s.png) throw ImageError("cannot encode PNG: libpng could not start");
    s.info = png_create_info_struct(s.png);
    if (!s.info) throw ImageError("cannot encode PNG: libpng could not start");
    s.guarded([&] {
        png_set_write_fn(s.png, &s, Impl::write_cb, Impl::flush_cb);
        png_set_IHDR(s.png, s.info, static_cast<png_uint_32>(format.width), static_cast<png_uint_32>(format.height),
                     format.bit_depth, format.channels == 1 ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB,
                     PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(s.png, s.info);
    });
}

PngStream::~PngStream() = default;

std::size_t PngStream::row_bytes() const { return impl_->row_bytes; }

void PngStream::write_rows(const unsigned char* rows, int count) {
    Impl& s = *impl_;
    if (count < 0 || count > s.format.height - s.rows_written)
        throw ImageError("cannot encode PNG: more rows than the image has");
    for (int r = 0; r < count; ++r) {
        const unsigned char* row = rows + static_cast<std::size_t>(r) * s.row_bytes;
        if (s.block.empty()) s.block.reserve(s.block_rows * (s.row_bytes + 1));
        const std::size_t at = s.block.size();
        s.block.resize(at + 1 + s.row_bytes);
        unsigned char* filtered = s.block.data() + at;
        filtered[0] = kFilterUp;
        for (std::size_t i = 0; i < s.row_bytes; ++i)
            filtered[1 + i] = static_cast<unsigned char>(row[i] - s.previous_row[i]);
        std::memcpy(s.previous_row.data(), row, s.row_bytes);
        ++s.rows_written;
        ++s.rows_in_block;
        const bool last = s.rows_written == s.format.height;
        if (last || static_cast<std::size_t>(s.rows_in_block) == s.block_rows) s.submit(last);
    }
}

void PngStream::finish() {
    Impl& s = *impl_;
    if (s.rows_written != s.format.height)
        throw ImageError("cannot encode PNG: " + std::to_string(s.rows_written) + " of " +
                         std::to_string(s.format.height) + " rows written");
    if (s.own_trailer) {
        // The combined check value, stored big-endian as zlib's trailer, goes out as its own IDAT
        // chunk after the last block's deflate data.
        const unsigned char trailer[4] = {static_cast<unsigned char>(s.adler >> 24),
                                          static_cast<unsigned char>(s.adler >> 16),
                                          static_cast<unsigned char>(s.adler >> 8), static_cast<unsigned char>(s.adler)};
        s.write_chunk("IDAT", trailer, sizeof trailer);
    }
    s.write_chunk("IEND", nullptr, 0);
}

}  // namespace texhost
