// The rendering engine and the image encoders as a library: request checks, progress reports, thread counts,
// normals present or not, and the encoders' faults.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "host/image_io.h"
#include "host/renderer.h"
#include "tests/support/plugin_test_support.h"

namespace {

// Each case starts from a 4 x 4 request and changes one field, so each RenderError is expected
// from the check on that field.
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
    for (const Case& c : cases) {
        texhost::RenderRequest r;
        r.width = r.height = 4;
        c.change(r);
        // The case's name goes into the failure message, so a case that renders without throwing
        // is named.
        EXPECT_THROW(renderer.render(r), texhost::RenderError) << c.what;
    }
    texhost::RenderRequest r;
    // A NaN corner is not caught by the x0 = x1 test, since NaN compares unequal; the isfinite
    // check on the corners rejects it.
    r.region.x0 = nan;
    EXPECT_THROW(renderer.render(r), texhost::RenderError);
}

// plan_render takes the least of the threads asked for, the row count, the cores and kMaxThreads,
// so 8 threads over 3 rows should give 3 on a machine with 3 or more cores.
TEST(Renderer, ReportsProgressAndCapsThreadsAtTheRowCount) {
    texhost::Renderer renderer(testsupport::plugin_path("masontex"));
    texhost::RenderRequest r;
    r.width = 64;
    r.height = 3;
    r.threads = 8;
    int calls = 0;
    texhost::RenderProgress last;
    r.progress = [&](const texhost::RenderProgress& p) {
        ++calls;
        EXPECT_LE(p.rows_done, p.rows_total);
        // rows_done only grows through fetch_add, so no report may go below the previous one.
        EXPECT_GE(p.rows_done, last.rows_done) << "progress never goes back";
        last = p;
    };
    const texhost::RenderResult result = renderer.render(r);
    EXPECT_EQ(result.threads_used, 3);
    EXPECT_GE(calls, 1);
    // After the workers are joined, render sends one last report of all rows, so the last report
    // seen is 3 of 3.
    EXPECT_EQ(last.rows_done, 3);
    EXPECT_EQ(last.rows_total, 3);
    ASSERT_EQ(result.value.size(), 64u * 3u);
    EXPECT_TRUE(result.has_normal());

    // A callback that throws: the render still ends cleanly and passes the exception on.
    r.progress = [](const texhost::RenderProgress&) { throw std::runtime_error("stop"); };
    // watch_progress stores the exception and stops reporting; render rethrows it only after every
    // worker has joined, and skips the final report.
    EXPECT_THROW(renderer.render(r), std::runtime_error);
}

TEST(Renderer, AutomaticThreadsRenderOversamplingOnOneThread) {
    // Oversampled calls all queue for the C library's one locked generator, so more threads only slow them down.
    texhost::Renderer renderer(testsupport::plugin_path("graintex"));
    const texhost::PluginInfo& info = renderer.info();
    const std::size_t osa = static_cast<std::size_t>(info.find_param("OSA")->slot);
    texhost::RenderRequest r;
    r.width = r.height = 16;
    r.params = renderer.default_params();
    // oversamples needs request.antialias on as well as OSA above 1; the request's default is
    // expected to have it on.
    r.params[osa].i = 4;
    EXPECT_TRUE(texhost::oversamples(info, r));
    // With threads 0 an oversampled plan picks 1 automatically.
    EXPECT_EQ(renderer.render(r).threads_used, 1);
    r.threads = 2;
    // Without oversampling_seed, plan_render keeps the requested count, still capped by the cores
    // available.
    EXPECT_EQ(renderer.render(r).threads_used, 2) << "an explicit count is kept";

    r.threads = 0;
    r.antialias = false;
    EXPECT_FALSE(texhost::oversamples(info, r)) << "no offset vectors, one sample";
    // Without antialias there is no oversampling, so the automatic count is the available cores,
    // capped by the 16 rows.
    EXPECT_EQ(renderer.render(r).threads_used, std::min(texhost::available_cores(), 16));
    r.antialias = true;
    r.params[osa].i = 1;
    EXPECT_FALSE(texhost::oversamples(info, r));
    // The OSA slot is looked up in each plug-in's own info, so the same block can give different
    // answers for different plug-ins.
    EXPECT_FALSE(texhost::oversamples(texhost::Renderer(testsupport::plugin_path("vaportex")).info(), r));
}

TEST(Renderer, NormalsOnlyWhenThePlugInReturnsThem) {
    texhost::Renderer renderer(testsupport::plugin_path("veintex"));
    texhost::RenderRequest r;
    r.width = r.height = 8;
    r.params = renderer.default_params();
    const int bump = renderer.info().find_param("Analytic BumpMp")->slot;
    r.params[static_cast<std::size_t>(bump)].i = 0;
    const texhost::RenderResult off = renderer.render(r);
    // No worker wrote a normal, so render cleared the normal vector, and write_normal_map refuses
    // a result with no normals.
    EXPECT_FALSE(off.has_normal());
    EXPECT_THROW(texhost::write_normal_map(std::filesystem::path(::testing::TempDir()) / "n.png", off),
                 texhost::ImageError);

    // The same values with the switch on (the value never depends on it), and a normal per pixel.
    r.params[static_cast<std::size_t>(bump)].i = 1;
    const texhost::RenderResult on = renderer.render(r);
    ASSERT_TRUE(on.has_normal());
    EXPECT_EQ(on.normal.size(), on.value.size());
    // Compared bit for bit through vector equality: the switch is expected to change only the
    // normals.
    EXPECT_EQ(on.value, off.value);
}

TEST(ImageIo, EncodersCheckWhatTheyAreGiven) {
    const std::vector<float> values(16, 0.5f);
    const std::vector<Float3> normals(16, Float3{0.0f, 0.0f, 0.0f});
    EXPECT_THROW(texhost::encode_value_png(values.data(), 4, 4, {12, 0.0, 1.0}), texhost::ImageError);
    EXPECT_THROW(texhost::encode_value_png(values.data(), 4, 4, {8, 1.0, 1.0}), texhost::ImageError);
    // A zero width must be refused before any byte is encoded.
    EXPECT_THROW(texhost::encode_value_png(values.data(), 0, 4), texhost::ImageError);
    EXPECT_THROW(texhost::format_for("image.tiff"), texhost::ImageError);
    // The format is chosen from the extension with case ignored; an extension with no encoder
    // throws.
    EXPECT_EQ(texhost::format_for("IMAGE.EXR"), texhost::ImageFormat::Exr);

    // The encoders produce the files' signatures.
    const texhost::Bytes png = texhost::encode_normal_map_png(normals.data(), 4, 4);
    // Each size check comes before the indexing below, so a short output fails the test instead of
    // reading past its end.
    ASSERT_GE(png.size(), 8u);
    EXPECT_EQ(png[1], 'P');
    const texhost::Bytes exr = texhost::encode_exr(values.data(), normals.data(), 4, 4);
    ASSERT_GE(exr.size(), 4u);
    EXPECT_EQ((std::vector<unsigned char>(exr.begin(), exr.begin() + 4)), (std::vector<unsigned char>{0x76, 0x2f, 0x31, 0x01}));

    // The tangent-space normal: flat stays flat, a slope up to +x tilts the normal to -x, non-finite is flat.
    const Float3 flat = texhost::tangent_normal(Float3{0.0f, 0.0f, 0.7f});
    EXPECT_EQ(flat.x, 0.0f);
    EXPECT_EQ(flat.y, 0.0f);
    EXPECT_EQ(flat.z, 1.0f);
    const Float3 tilted = texhost::tangent_normal(Float3{1.0f, 0.0f, 0.0f});
    // A slope of 1 along +x gives (-1, 0, 1) before normalising, that is -1/sqrt(2) and 1/sqrt(2).
    EXPECT_FLOAT_EQ(tilted.x, static_cast<float>(-1.0 / std::sqrt(2.0)));
    EXPECT_FLOAT_EQ(tilted.z, static_cast<float>(1.0 / std::sqrt(2.0)));
    const Float3 bad = texhost::tangent_normal(Float3{std::numeric_limits<float>::infinity(), 0.0f, 0.0f});
    EXPECT_EQ(bad.z, 1.0f);
}

}  // namespace
