// The rendering engine and the image encoders as a library: request checks, progress reports, thread counts,
// normals present or not, and the encoders' faults.
#include <algorithm>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <stop_token>
#include <thread>

#include "host/image/image_io.h"
#include "host/render/renderer.h"
#include "tests/support/plugin_test_support.h"

namespace {

// Each case starts from a valid 4×4 request and changes one field, so the RenderError it expects
// can only come from that change.
TEST(Renderer, RejectsRequestsItCannotRender) {
    texhost::Renderer renderer(testsupport::plugin_path("vaportex"));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* what;
        void (*change)(texhost::RenderRequest&);
    };
    const Case cases[] = {
        {"zero width", [](texhost::RenderRequest& r) { r.width = 0; }},
        {"negative height", [](texhost::RenderRequest& r) { r.height = -4; }},
        {"side too long", [](texhost::RenderRequest& r) { r.width = texhost::kMaxImageSide + 1; }},
        {"too many pixels", [](texhost::RenderRequest& r) { r.width = r.height = texhost::kMaxImageSide; }},
        {"empty region", [](texhost::RenderRequest& r) { r.region.x1 = r.region.x0; }},
        {"infinite region", [](texhost::RenderRequest& r) { r.region.y1 = std::numeric_limits<double>::infinity(); }},
        {"region too large", [](texhost::RenderRequest& r) { r.region = {-1e308, -1, 1e308, 1}; }},
        {"negative threads", [](texhost::RenderRequest& r) { r.threads = -1; }},
        {"short parameter block", [](texhost::RenderRequest& r) { r.params.resize(3); }},
    };
    // The change is a plain function pointer, so its lambdas can capture nothing and each case is
    // rebuilt on a fresh request.
    for (const Case& c : cases) {
        texhost::RenderRequest r;
        r.width = r.height = 4;
        c.change(r);
        EXPECT_THROW(renderer.render(r), texhost::RenderError) << c.what;
    }
    // The NaN case stays outside the table: a lambda converted to a function pointer cannot
    // capture the local nan.
    texhost::RenderRequest r;
    r.region.x0 = nan;
    EXPECT_THROW(renderer.render(r), texhost::RenderError);
}

// A texture too large to render whole is rendered as crop windows: the image's sides may reach kMaxTiledSide, the
// window must fit one render, and its pixels are the plug-in's values at the full image's pixel centres.
TEST(Renderer, CropWindowsOfAnImageTooLargeToRenderWhole) {
    texhost::Renderer renderer(testsupport::plugin_path("vaportex"));
    texhost::RenderRequest r;
    r.width = r.height = texhost::kMaxTiledSide;
    EXPECT_THROW(renderer.render(r), texhost::RenderError) << "not whole";
    // The window's last column is the image's last column (kMaxTiledSide - 70 + 70), and it starts
    // on a row far beyond kMaxImageSide, which only a tiled image can have.
    const texhost::Window window{texhost::kMaxTiledSide - 70, 1000003, 70, 20};
    r.crop = window;
    const texhost::RenderResult tile = renderer.render(r);
    ASSERT_EQ(tile.width, window.width);
    ASSERT_EQ(tile.height, window.height);
    const texhost::Plugin direct = testsupport::open_plugin("vaportex");
    const texhost::ParamValues params = direct.default_params();
    // Every third row and seventh column is compared exactly with a direct call at the full
    // image's pixel centre, which shows that the crop moves the samples, not the mapping.
    for (int j = 0; j < window.height; j += 3)
        for (int i = 0; i < window.width; i += 7)
            ASSERT_EQ(tile.value[static_cast<std::size_t>(j * window.width + i)],
                      direct.evaluate(0, params, texhost::pixel_centre(r, window.x + i, window.y + j)).value)
                << i << "," << j;

    // A window one column wider than kMaxImageSide is refused even though it is only one row high:
    // the per-render side limit applies to the window.
    r.crop = texhost::Window{0, 0, texhost::kMaxImageSide + 1, 1};
    EXPECT_THROW(renderer.render(r), texhost::RenderError) << "a window wider than one render";
    r.crop = texhost::Window{0, 0, texhost::kMaxImageSide, texhost::kMaxImageSide};
    EXPECT_THROW(renderer.render(r), texhost::RenderError) << "a window with more pixels than one render";
    r.crop = window;
    // The window is still valid; only the image's width now passes kMaxTiledSide.
    r.width = texhost::kMaxTiledSide + 1;
    EXPECT_THROW(renderer.render(r), texhost::RenderError) << "an image wider than any tiling";
}

TEST(Renderer, ReportsProgressAndCapsThreadsAtTheBandCount) {
    texhost::Renderer renderer(testsupport::plugin_path("masontex"));
    texhost::RenderRequest r;
    r.width = 64;
    // With 2 * kBandRows + 3 rows the image is three bands, the last of them only three rows high.
    r.height = 2 * texhost::kBandRows + 3;
    r.threads = 8;
    int calls = 0;
    texhost::RenderProgress last;
    // The callback captures calls and last by reference, so it counts every report and checks that
    // rows_done never goes down from one report to the next.
    r.progress = [&](const texhost::RenderProgress& p) {
        ++calls;
        EXPECT_LE(p.rows_done, p.rows_total);
        EXPECT_GE(p.rows_done, last.rows_done) << "progress never goes back";
        last = p;
    };
    const texhost::RenderResult result = renderer.render(r);
    // Eight threads are asked for but only three bands exist, so the count is min(3, cores).
    EXPECT_EQ(result.threads_used, std::min(3, texhost::available_cores())) << "no more threads than rows or cores";
    EXPECT_GE(calls, 1);
    // The last report must cover the whole height, so progress is reported at the end and not only
    // in between.
    EXPECT_EQ(last.rows_done, r.height);
    EXPECT_EQ(last.rows_total, r.height);
    ASSERT_EQ(result.value.size(), 64u * static_cast<std::size_t>(r.height));
    EXPECT_TRUE(result.has_normal());

    // A callback that throws: the render still ends cleanly and passes the exception on.
    r.progress = [](const texhost::RenderProgress&) { throw std::runtime_error("stop"); };
    EXPECT_THROW(renderer.render(r), std::runtime_error);
}

TEST(Renderer, AutomaticThreadsUseEveryCoreOversampledOrNot) {
    // Each worker draws its jitter from its own generator: an oversampled render spreads over every core too.
    texhost::Renderer renderer(testsupport::plugin_path("graintex"));
    const texhost::PluginInfo& info = renderer.info();
    // osa_slot returns an optional; comparing it with 9 checks both that the slot exists and where
    // it is, before the dereference below.
    ASSERT_EQ(texhost::osa_slot(info), 9);
    const std::size_t osa = static_cast<std::size_t>(*texhost::osa_slot(info));
    texhost::RenderRequest r;
    r.width = 8;
    // Forty bands and threads left at the request's default let automatic threading use every
    // core, up to one per band.
    r.height = 40 * texhost::kBandRows;
    r.params = renderer.default_params();
    // An OSA of 4 makes the render oversampled, as the check on the next line confirms.
    r.params[osa].i = 4;
    EXPECT_TRUE(texhost::oversamples(info, r));
    EXPECT_EQ(renderer.render(r).threads_used, std::min(texhost::available_cores(), 40));
    r.threads = 2;
    // With an explicit count of 2, the automatic choice is not used.
    EXPECT_EQ(renderer.render(r).threads_used, std::min(2, texhost::available_cores())) << "an explicit count is kept";
    // Without anti-aliasing there are no offset vectors, so even OSA 4 takes one sample per pixel.
    r.antialias = false;
    EXPECT_FALSE(texhost::oversamples(info, r)) << "no offset vectors, one sample";
    r.antialias = true;
    // An OSA of 1 also means a single sample, even with anti-aliasing on.
    r.params[osa].i = 1;
    EXPECT_FALSE(texhost::oversamples(info, r));
    // vaportex has no OSA slot, so the same request does not oversample with it.
    EXPECT_FALSE(texhost::oversamples(texhost::Renderer(testsupport::plugin_path("vaportex")).info(), r));
}

// The rows reach a sink band by band, in order, kBandRows at a time; normals only when asked for; a sink that
// fails stops the render with its error; the streamed rows are the rows of the image rendered in memory.
TEST(Renderer, StreamsBandsInOrderToASink) {
    // Records the first row, row count and values of every band, and whether any band carried
    // normals; the band whose first row equals fail_at throws ImageError in place of being
    // recorded.
    struct Recorder final : texhost::BandSink {
        std::vector<int> firsts, counts;
        std::vector<float> values;
        bool normals = false, finished = false;
        int fail_at = -1;
        void write(const texhost::RowBand& band) override {
            if (band.first_row == fail_at) throw texhost::ImageError("disk full");
            firsts.push_back(band.first_row);
            counts.push_back(band.rows);
            values.insert(values.end(), band.value, band.value + band.rows * band.width);
            normals |= band.normal != nullptr;
        }
        void finish() override { finished = true; }
    };
    texhost::Renderer renderer(testsupport::plugin_path("veintex"));
    texhost::RenderRequest r;
    r.width = 24;
    // Bands of 16 rows, as the expected first rows show: 3 × 16 + 5 = 53 rows arrive as 16, 16, 16
    // and then 5, in row order even with three workers.
    r.height = 3 * texhost::kBandRows + 5;
    r.threads = 3;
    Recorder recorder;
    const texhost::RenderStats stats = renderer.render(r, recorder);
    EXPECT_TRUE(recorder.finished);
    EXPECT_EQ(recorder.firsts, (std::vector<int>{0, 16, 32, 48}));
    EXPECT_EQ(recorder.counts, (std::vector<int>{16, 16, 16, 5}));
    EXPECT_TRUE(recorder.normals) << "the bump switch is on by default";
    EXPECT_TRUE(stats.returned_normal);
    // The streamed values must equal those of the in-memory render of the same request.
    EXPECT_EQ(recorder.values, renderer.render(r).value);

    const int bump = *texhost::bump_slot(renderer.info());
    r.params = renderer.default_params();
    // Defaults with only the bump switch off: the plug-in returns no normals, so no band carries
    // any.
    r.params[static_cast<std::size_t>(bump)].i = 0;
    Recorder without;
    renderer.render(r, without);
    EXPECT_FALSE(without.normals) << "no normal buffer with the bump switch off";
    // Empty params render with the defaults, bump switch on, so here only Normals::Drop keeps the
    // normals out.
    r.params.clear();
    r.normals = texhost::RenderRequest::Normals::Drop;
    Recorder dropped;
    renderer.render(r, dropped);
    EXPECT_FALSE(dropped.normals) << "nor when the caller wants none";

    Recorder failing;
    // Failing at row 16 means the second band: the first band is recorded, the sink's error comes
    // out of render, and finish is never called.
    failing.fail_at = 16;
    EXPECT_THROW(renderer.render(r, failing), texhost::ImageError);
    EXPECT_FALSE(failing.finished);
    EXPECT_EQ(failing.firsts, (std::vector<int>{0}));
}

TEST(Renderer, StopsWhenCancelledOrPastItsTimeLimit) {
    // A costly render (graintex at "OSA" 16 and 64 octaves with both wraps: seconds of work on one thread) is
    // stopped early, the renderer keeps working, and its next image is the one it always renders.
    texhost::Renderer renderer(testsupport::plugin_path("graintex"));
    const texhost::PluginInfo& info = renderer.info();
    // Looks a parameter up by name and dereferences the result, so each name used below must exist
    // in graintex.
    auto slot = [&](const char* name) { return static_cast<std::size_t>(info.find_param(name)->slot); };
    texhost::RenderRequest costly;
    costly.width = costly.height = 512;
    costly.threads = 2;
    costly.params = renderer.default_params();
    costly.params[slot("Noise Depth")].i = 64;
    costly.params[slot("Wrap X")].i = 1;
    costly.params[slot("Wrap Y")].i = 1;
    costly.params[slot("OSA")].i = 16;
    // A fixed seed, so that the render after the stops can be compared bit for bit with a fresh
    // renderer's.
    costly.seed = 3;

    struct Case {
        const char* what;
        std::function<void(texhost::RenderRequest&, std::stop_source&)> arrange;
        texhost::RenderStopped::Reason reason;
    };
    const Case cases[] = {
        {"stopped before it starts",
         [](texhost::RenderRequest&, std::stop_source& s) { s.request_stop(); }, texhost::RenderStopped::Reason::Cancelled},
        {"stopped from the progress report",
         [](texhost::RenderRequest& r, std::stop_source& s) {
             r.progress = [&s](const texhost::RenderProgress& p) {
                 if (p.seconds > 0.05) s.request_stop();
             };
         },
         texhost::RenderStopped::Reason::Cancelled},
        {"stopped from another thread", [](texhost::RenderRequest&, std::stop_source&) {},
         texhost::RenderStopped::Reason::Cancelled},
        {"time limit", [](texhost::RenderRequest& r, std::stop_source&) { r.time_limit = 0.1; },
         texhost::RenderStopped::Reason::TimeLimit},
    };
    // Each case gets a new stop_source and its own copy of the costly request, so a stop in one
    // case never reaches the next.
    for (const Case& c : cases) {
        std::stop_source source;
        texhost::RenderRequest r = costly;
        r.stop = source.get_token();
        c.arrange(r, source);
        std::thread stopper;
        // Only the "another thread" case meets all three conditions: the first stops before
        // rendering, the second stops from its progress callback, and the fourth expects
        // TimeLimit.
        if (c.reason == texhost::RenderStopped::Reason::Cancelled && !r.progress && !source.stop_requested())
            stopper = std::thread([&source] {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                source.request_stop();
            });
        // Timed from just before render, so a stop that waited for the end of the image fails the
        // check on seconds below.
        const auto start = std::chrono::steady_clock::now();
        try {
            renderer.render(r);
            // Reaching this line means the render finished, so none of the stops took effect.
            ADD_FAILURE() << c.what << ": rendered to the end";
        } catch (const texhost::RenderStopped& e) {
            EXPECT_EQ(e.reason(), c.reason) << c.what;
            if (c.reason == texhost::RenderStopped::Reason::TimeLimit) {
                EXPECT_STREQ(e.what(), "the render took longer than its time limit of 0.1 s");
            }
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // The stopper holds a reference to source, which ends with this iteration, and a joinable
        // std::thread would terminate the program on destruction, so it is joined here.
        if (stopper.joinable()) stopper.join();
        // A full render takes seconds on two threads, so 2 s leaves room for one plug-in call
        // after the stop, not for the rest of the image.
        EXPECT_LT(seconds, 2.0) << c.what << ": stops within a plug-in call, not at the end of the image";
    }

    // The same renderer afterwards: a small render, bit for bit that of a fresh renderer.
    texhost::RenderRequest small = costly;
    // A stopped render must leave the private instances usable; a 16×16 render with the same seed
    // must match a new renderer's exactly.
    small.width = small.height = 16;
    const texhost::RenderResult again = renderer.render(small);
    const texhost::RenderResult fresh = texhost::Renderer(testsupport::plugin_path("graintex")).render(small);
    EXPECT_EQ(again.value, fresh.value);

    texhost::RenderRequest bad = small;
    // A negative time limit is refused as a malformed request, not treated as one that has already
    // run out.
    bad.time_limit = -1.0;
    EXPECT_THROW(renderer.render(bad), texhost::RenderError);
}

TEST(Renderer, OversampledRendersAtOnceGiveTheirImagesAlone) {
    // Oversampled renders of two plug-ins at the same time, each on several threads: every worker draws from its
    // own generator, seeded per run of pixels, so each image is the one it is alone on one thread.
    struct Case {
        const char* plugin;
        int osa;
        unsigned seed;
    };
    // graintex appears twice, with different OSA and seeds, so two renders of the same plug-in
    // also run at once.
    const Case cases[] = {{"graintex", 4, 1}, {"loomtex", 8, 1}, {"graintex", 3, 7}};
    auto request = [](texhost::Renderer& r, const Case& c, int threads) {
        texhost::RenderRequest q;
        q.width = q.height = 96;
        q.threads = threads;
        q.seed = c.seed;
        q.params = r.default_params();
        q.params[static_cast<std::size_t>(*texhost::osa_slot(r.info()))].i = c.osa;
        return q;
    };
    std::vector<std::unique_ptr<texhost::Renderer>> renderers;
    std::vector<std::vector<float>> alone;
    for (const Case& c : cases) {
        renderers.push_back(std::make_unique<texhost::Renderer>(testsupport::plugin_path(c.plugin)));
        // The reference image of each case comes from a render on a single thread, before any
        // concurrent work starts.
        alone.push_back(renderers.back()->render(request(*renderers.back(), c, 1)).value);
    }
    // Several rounds give the thread schedules more chances to interleave differently.
    for (int round = 0; round < 3; ++round) {
        std::vector<std::vector<float>> together(std::size(cases));
        std::vector<std::thread> threads;
        for (std::size_t k = 0; k < std::size(cases); ++k)
            threads.emplace_back([&, k] { together[k] = renderers[k]->render(request(*renderers[k], cases[k], 3)).value; });
        for (std::thread& t : threads) t.join();
        for (std::size_t k = 0; k < std::size(cases); ++k)
            EXPECT_EQ(together[k], alone[k]) << cases[k].plugin << " OSA " << cases[k].osa << ", round " << round;
    }
}

TEST(Renderer, NormalsOnlyWhenThePlugInReturnsThem) {
    texhost::Renderer renderer(testsupport::plugin_path("veintex"));
    texhost::RenderRequest r;
    r.width = r.height = 8;
    r.params = renderer.default_params();
    const int bump = *texhost::bump_slot(renderer.info());
    r.params[static_cast<std::size_t>(bump)].i = 0;
    const texhost::RenderResult off = renderer.render(r);
    EXPECT_FALSE(off.has_normal());
    // With the switch off the result has no normal buffer, so writing a normal map is an
    // ImageError, not an empty file.
    EXPECT_THROW(texhost::write_normal_map(std::filesystem::path(::testing::TempDir()) / "n.png", off),
                 texhost::ImageError);

    // The same values with the switch on (the value never depends on it), and a normal per pixel.
    r.params[static_cast<std::size_t>(bump)].i = 1;
    const texhost::RenderResult on = renderer.render(r);
    ASSERT_TRUE(on.has_normal());
    EXPECT_EQ(on.normal.size(), on.value.size());
    // The values must match the render with the switch off, which shows that bump only adds
    // normals.
    EXPECT_EQ(on.value, off.value);
}

TEST(ImageIo, EncodersCheckWhatTheyAreGiven) {
    const std::vector<float> values(16, 0.5f);
    const std::vector<Float3> normals(16, Float3{0.0f, 0.0f, 0.0f});
    // Two option sets the encoder refuses, and then a zero width, each as an ImageError.
    EXPECT_THROW(texhost::encode_value_png(values.data(), 4, 4, {12, 0.0, 1.0, {}}), texhost::ImageError);
    EXPECT_THROW(texhost::encode_value_png(values.data(), 4, 4, {8, 1.0, 1.0, {}}), texhost::ImageError);
    EXPECT_THROW(texhost::encode_value_png(values.data(), 0, 4), texhost::ImageError);
    EXPECT_THROW(texhost::format_for("image.tiff"), texhost::ImageError);
    // The extension is matched without regard to case; an unknown one such as .tiff is an
    // ImageError.
    EXPECT_EQ(texhost::format_for("IMAGE.EXR"), texhost::ImageFormat::Exr);

    // The encoders produce the files' signatures.
    const texhost::Bytes png = texhost::encode_normal_map_png(normals.data(), 4, 4);
    // The size check comes first so that indexing the signature bytes stays within the buffer.
    ASSERT_GE(png.size(), 8u);
    EXPECT_EQ(png[1], 'P');
    const texhost::Bytes exr = texhost::encode_exr(values.data(), normals.data(), 4, 4);
    ASSERT_GE(exr.size(), 4u);
    // The first four bytes of the EXR output must equal these fixed bytes.
    EXPECT_EQ((std::vector<unsigned char>(exr.begin(), exr.begin() + 4)), (std::vector<unsigned char>{0x76, 0x2f, 0x31, 0x01}));

    // The tangent-space normal: flat stays flat, a slope up to +x tilts the normal to -x, non-finite is flat.
    const Float3 flat = texhost::tangent_normal(Float3{0.0f, 0.0f, 0.7f});
    EXPECT_EQ(flat.x, 0.0f);
    EXPECT_EQ(flat.y, 0.0f);
    EXPECT_EQ(flat.z, 1.0f);
    // A slope of 1 along x gives (-1, 0, 1) scaled to unit length: -1/√2 in x and 1/√2 in z.
    const Float3 tilted = texhost::tangent_normal(Float3{1.0f, 0.0f, 0.0f});
    EXPECT_FLOAT_EQ(tilted.x, static_cast<float>(-1.0 / std::sqrt(2.0)));
    EXPECT_FLOAT_EQ(tilted.z, static_cast<float>(1.0 / std::sqrt(2.0)));
    // An infinite component gives the flat normal in place of NaNs.
    const Float3 bad = texhost::tangent_normal(Float3{std::numeric_limits<float>::infinity(), 0.0f, 0.0f});
    EXPECT_EQ(bad.z, 1.0f);
}

}  // namespace
