/*
 * Fills a whole image in memory from the band-by-band render: the request is checked, a value
 * buffer (and a normal buffer when normals are rendered) is sized to the output window, and a
 * local sink copies each band into place. The copy offset comes from the band's first row, so
 * bands may arrive in any order. Afterwards the thread count and time are taken from the stats,
 * and the normal buffer is dropped if no normal came back.
 */
#include "host/render/engine.h"

#include <algorithm>
#include <new>
#include <string>

namespace texhost {

ParamValues RenderEngine::default_params() const { return texhost::default_params(info()); }

RenderResult RenderEngine::render(const RenderRequest& request) {
    // The rows collect in one image in memory, for callers that want all of it.
    class Collect final : public BandSink {
      public:
        explicit Collect(RenderResult& r) : result_(r) {}
        void write(const RowBand& band) override {
            // Rows are stored one after another, so a band starting at row 32 of a 64-wide image
            // begins at pixel 32 × 64 = 2048.
            const std::size_t at = static_cast<std::size_t>(band.first_row) * static_cast<std::size_t>(band.width);
            const std::size_t n = static_cast<std::size_t>(band.rows) * static_cast<std::size_t>(band.width);
            std::copy(band.value, band.value + n, result_.value.begin() + static_cast<std::ptrdiff_t>(at));
            // A band carries normals only when normals are rendered, which is when the normal
            // buffer was sized.
            if (band.normal)
                std::copy(band.normal, band.normal + n, result_.normal.begin() + static_cast<std::ptrdiff_t>(at));
        }
        void finish() override {}

      private:
        RenderResult& result_;
    };

    check_request(request, info().params.size());
    const Window out = output_window(request);
    RenderResult result;
    result.width = out.width;
    result.height = out.height;
    result.normal_from = request.normal_from;
    const std::size_t pixels = static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height);
    try {
        result.value.assign(pixels, 0.0f);
        if (renders_normals(info(), request)) result.normal.assign(pixels, Float3{});
    } catch (const std::bad_alloc&) {
        throw RenderError("not enough memory for an image of " + std::to_string(out.width) + "x" +
                          std::to_string(out.height) + " pixels");
    }
    Collect collect(result);
    // Any exception from the band render passes straight on, and the partly filled result is
    // discarded.
    const RenderStats stats = render(request, collect);
    result.threads_used = stats.threads_used;
    result.seconds = stats.seconds;
    // A plug-in that returned no normal anywhere (its switch off, or one without it) leaves no normal buffer.
    if (!stats.returned_normal) {
        result.normal.clear();
        result.normal.shrink_to_fit();
    }
    return result;
}

}  // namespace texhost
