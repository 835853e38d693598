/*
 * Renders an image at aa × aa samples per pixel. It asks the engine for crop windows of an image
 * aa times larger on each side over the same region, then averages each aa × aa block of samples
 * into one output pixel. The first overload streams these averages to a BandSink one band of
 * output rows at a time and reports progress after each band. The second overload wraps it with a
 * local sink that copies the bands into one RenderResult.
 */
#include "host/render/supersample.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "host/image/geometry.h"

namespace texhost {

namespace {

// Samples of the large image rendered at once: about 16 MB of values (and three times that of normals) at most.
constexpr int64_t kSamplesPerPiece = int64_t{1} << 22;
// Output rows per piece at most: enough rows of samples for several bands of worker threads.
constexpr int kRowsPerPiece = 64;

}  // namespace

RenderStats render_supersampled(RenderEngine& engine, const RenderRequest& request, int aa, BandSink& sink) {
    if (aa < 1 || aa > kMaxSupersampling)
        throw RenderError("anti-aliasing " + std::to_string(aa) + " is not 1 to " + std::to_string(kMaxSupersampling));
    if (aa == 1) return engine.render(request, sink);
    check_request(request, engine.info().params.size());
    // Compared by division so that width × aa cannot overflow; the larger image must stay within
    // kMaxTiledSide on each side.
    if (request.width > kMaxTiledSide / aa || request.height > kMaxTiledSide / aa)
        throw RenderError("an image of " + std::to_string(request.width) + "x" + std::to_string(request.height) +
                          " pixels is too large for " + std::to_string(aa) + "x" + std::to_string(aa) +
                          " samples per pixel");
    const Window out = output_window(request);
    const bool normals = renders_normals(engine.info(), request);
    const auto started = std::chrono::steady_clock::now();
    const auto elapsed = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(); };

    // The copy keeps region, z and seed, so the larger image's sample centres split every output
    // pixel into an aa × aa grid, and its offset vectors span one sample. Progress is cleared so
    // the piece renders report nothing; progress is reported per output band below.
    RenderRequest big = request;
    big.width = request.width * aa;
    big.height = request.height * aa;
    big.progress = {};
    const int n = aa;
    const int64_t nn = int64_t{n} * n;
    // Output columns per piece: its samples' row within one render's side limit.
    const int piece_width = std::min(out.width, kMaxImageSide / n);
    // The rows fill the sample budget, clamped to between 1 and kRowsPerPiece. Example:
    // piece_width 1024 with aa 4 gives 4194304 / (1024 × 16) = 256, which is clamped to 64.
    const int piece_rows = static_cast<int>(
        std::clamp<int64_t>(kSamplesPerPiece / (int64_t{piece_width} * nn), 1, kRowsPerPiece));

    RenderStats stats;
    stats.width = out.width;
    stats.height = out.height;
    stats.normals = normals;
    std::vector<float> value;
    std::vector<Float3> normal;
    for (int row = 0; row < out.height; row += piece_rows) {
        const int rows = std::min(piece_rows, out.height - row);
        const std::size_t band_pixels = static_cast<std::size_t>(rows) * static_cast<std::size_t>(out.width);
        value.assign(band_pixels, 0.0f);
        if (normals) normal.assign(band_pixels, Float3{0.0f, 0.0f, 0.0f});
        for (int column = 0; column < out.width; column += piece_width) {
            const int columns = std::min(piece_width, out.width - column);
            // The piece's window in large-image coordinates is the output position times n.
            // Example: out.x 10, column 0 and n 2 start at sample column 20.
            big.crop = Window{(out.x + column) * n, (out.y + row) * n, columns * n, rows * n};
            // Each piece is told the time already spent, so a time limit covers all pieces
            // together, not each one.
            big.time_used = request.time_used + elapsed();
            const RenderResult piece = engine.render(big);
            stats.threads_used = std::max(stats.threads_used, piece.threads_used);
            stats.returned_normal = stats.returned_normal || piece.has_normal();
            // Normals are averaged only where they are wanted and were returned. Otherwise these
            // pixels keep the zeros assigned for the band.
            const bool piece_normals = normals && piece.has_normal();
            const std::size_t big_width = static_cast<std::size_t>(piece.width);
            for (int j = 0; j < rows; ++j)
                for (int i = 0; i < columns; ++i) {
                    // Sums are kept in double to limit rounding over up to aa² samples.
                    double v = 0.0, nx = 0.0, ny = 0.0, nz = 0.0;
                    for (int b = 0; b < n; ++b) {
                        // The start of sample row j·n+b at the block's first sample column.
                        // Example: with n 2, pixel (1, 0) reads sample rows 0 and 1, columns 2 and
                        // 3.
                        const std::size_t at = static_cast<std::size_t>(j * n + b) * big_width + static_cast<std::size_t>(i * n);
                        for (int a = 0; a < n; ++a) {
                            v += static_cast<double>(piece.value[at + static_cast<std::size_t>(a)]);
                            if (piece_normals) {
                                const Float3& p = piece.normal[at + static_cast<std::size_t>(a)];
                                nx += static_cast<double>(p.x);
                                ny += static_cast<double>(p.y);
                                nz += static_cast<double>(p.z);
                            }
                        }
                    }
                    const std::size_t o = static_cast<std::size_t>(j) * static_cast<std::size_t>(out.width) +
                                          static_cast<std::size_t>(column + i);
                    const double count = static_cast<double>(nn);
                    value[o] = static_cast<float>(v / count);
                    if (piece_normals)
                        normal[o] = Float3{static_cast<float>(nx / count), static_cast<float>(ny / count),
                                           static_cast<float>(nz / count)};
                }
        }
        // A null normal pointer tells the sink that the band has no normals.
        sink.write(RowBand{row, rows, out.width, value.data(), normals ? normal.data() : nullptr});
        if (request.progress) request.progress(RenderProgress{row + rows, out.height, elapsed()});
    }
    sink.finish();
    stats.seconds = elapsed();
    return stats;
}

RenderResult render_supersampled(RenderEngine& engine, const RenderRequest& request, int aa) {
    if (aa == 1) return engine.render(request);
    class Collect final : public BandSink {
      public:
        explicit Collect(RenderResult& r) : result_(r) {}
        // Every band has the output's width, so its first row times that width is its offset in
        // the result.
        void write(const RowBand& band) override {
            const std::size_t at = static_cast<std::size_t>(band.first_row) * static_cast<std::size_t>(band.width);
            const std::size_t n = static_cast<std::size_t>(band.rows) * static_cast<std::size_t>(band.width);
            std::copy(band.value, band.value + n, result_.value.begin() + static_cast<std::ptrdiff_t>(at));
            if (band.normal)
                std::copy(band.normal, band.normal + n, result_.normal.begin() + static_cast<std::ptrdiff_t>(at));
        }
        void finish() override {}

      private:
        RenderResult& result_;
    };
    // Checked here before the buffers are allocated; the streaming overload checks again.
    check_request(request, engine.info().params.size());
    const Window out = output_window(request);
    RenderResult result;
    result.width = out.width;
    result.height = out.height;
    result.normal_from = request.normal_from;
    const std::size_t pixels = static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height);
    result.value.assign(pixels, 0.0f);
    // Uses the same renders_normals test as the streaming overload, so a band carries normals
    // exactly when this buffer exists.
    if (renders_normals(engine.info(), request)) result.normal.assign(pixels, Float3{0.0f, 0.0f, 0.0f});
    Collect collect(result);
    const RenderStats stats = render_supersampled(engine, request, aa, collect);
    result.threads_used = stats.threads_used;
    result.seconds = stats.seconds;
    // If no piece returned normals, the buffer is dropped so that has_normal() is false, as for an
    // analytic render without normals.
    if (!stats.returned_normal) {
        result.normal.clear();
        result.normal.shrink_to_fit();
    }
    return result;
}

}  // namespace texhost
