// Height normals that follow the picture: the normal map's slope against the value's, in crops and at borders,
// with oversampling and with the plug-in's bump switch off.
#include "host/render/height_normal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "host/image/encoding.h"
#include "host/render/renderer.h"
#include "tests/support/plugin_test_support.h"

namespace {

using texhost::NormalSource;
using texhost::RenderRequest;
using texhost::RenderResult;
// Pearson correlation of two equally long series.
double correlation(const std::vector<double>& a, const std::vector<double>& b) {
    const double n = static_cast<double>(a.size());
    double ma = 0, mb = 0;
    for (std::size_t k = 0; k < a.size(); ++k) ma += a[k], mb += b[k];
    ma /= n, mb /= n;
    double ab = 0, aa = 0, bb = 0;
    for (std::size_t k = 0; k < a.size(); ++k) {
        ab += (a[k] - ma) * (b[k] - mb);
        aa += (a[k] - ma) * (a[k] - ma);
        bb += (b[k] - mb) * (b[k] - mb);
    }
    return ab / std::sqrt(aa * bb);
}

struct SlopeCase {
    const char* plugin;
    int subtype;
};

// Every plug-in and every sub-type at its defaults: the normal map's slope, read back from the tangent-space
// normal (-n.x / n.z, -n.y / n.z), against the value's slope across the same pixel measured on the picture: a
// value image kFine times finer whose sub-pixel centres lie on the coarse pixels' edges, the mean of its slopes
// between neighbouring sub-pixels along the pixel's middle row (column). Central differences of neighbouring
// pixels would measure the slope over two pixels instead of one: where a texture steps, as wood rings and thread
// edges do, the two footprints see a step in different pixels and agree far less (0.56 for wood, 0.73 for
// cloth). The analytic normal scores 0.04 (wood) to 0.85 (bricks) here.
TEST(HeightNormals, SlopeFollowsTheValueForEveryPluginAndSubtype) {
    const SlopeCase cases[] = {{"loomtex", 0},  {"masontex", 0}, {"masontex", 1}, {"veintex", 0},
                               {"graintex", 0}, {"graintex", 1}, {"graintex", 2}, {"vaportex", 0}};
    constexpr int kSide = 64, kFine = 8;
    const double pixel = 2.0 / kSide, half_sub = pixel / kFine / 2;
    for (const SlopeCase& c : cases) {
        {
            const NormalSource source = NormalSource::Height;
            texhost::Renderer renderer(testsupport::plugin_path(c.plugin));
            RenderRequest r;
            r.width = r.height = kSide;
            r.subtype = c.subtype;
            r.normal_from = source;
            const RenderResult result = renderer.render(r);
            ASSERT_TRUE(result.has_normal()) << c.plugin;
            RenderRequest fine_request = r;
            fine_request.width = fine_request.height = kSide * kFine + 1;
            fine_request.region = {-1 - half_sub, -1 - half_sub, 1 + half_sub, 1 + half_sub};
            const RenderResult fine = renderer.render(fine_request);
            const auto at = [&](int i, int j) {
                return static_cast<double>(fine.value[static_cast<std::size_t>(j) * (kSide * kFine + 1) + static_cast<std::size_t>(i)]);
            };
            std::vector<double> map_x, map_y, value_x, value_y;
            for (int j = 0; j < kSide; ++j) {
                for (int i = 0; i < kSide; ++i) {
                    const Float3 n = texhost::tangent_normal(result.normal[static_cast<std::size_t>(j * kSide + i)]);
                    map_x.push_back(-n.x / n.z);
                    map_y.push_back(-n.y / n.z);
                    // Fine row 0 is the top: y grows upwards.
                    const int fi = i * kFine, fj = j * kFine, mid = kFine / 2;
                    value_x.push_back((at(fi + kFine, fj + mid) - at(fi, fj + mid)) / pixel);
                    value_y.push_back((at(fi + mid, fj) - at(fi + mid, fj + kFine)) / pixel);
                }
            }
            const double cx = correlation(map_x, value_x), cy = correlation(map_y, value_y);
            EXPECT_GE(cx, 0.9) << c.plugin << " sub-type " << c.subtype << ": x";
            EXPECT_GE(cy, 0.9) << c.plugin << " sub-type " << c.subtype << ": y";
        }
    }
}

// A pixel's normal is the same bits whatever image it belongs to: the 64 x 64 image of the square -1..1 is the
// middle of the 128 x 128 image of the square -2..2 (the same pixel centres and edges, exactly), border pixels
// included, for any thread count. Wood rings step inside pixels, where a slope from neighbouring pixels would
// change with the image's border.
TEST(HeightNormals, SameBitsInACropAndAtTheImageBorder) {
    texhost::Renderer renderer(testsupport::plugin_path("graintex"));
    RenderRequest small;
    small.width = small.height = 64;
    small.subtype = 1;
    small.normal_from = NormalSource::Height;
    small.threads = 1;
    RenderRequest large = small;
    large.width = large.height = 128;
    large.region = {-2, -2, 2, 2};
    large.threads = 4;
    const RenderResult a = renderer.render(small), b = renderer.render(large);
    ASSERT_TRUE(a.has_normal() && b.has_normal());
    for (int j = 0; j < 64; ++j) {
        for (int i = 0; i < 64; ++i) {
            const std::size_t k = static_cast<std::size_t>(j * 64 + i), m = static_cast<std::size_t>((j + 32) * 128 + i + 32);
            ASSERT_EQ(a.value[k], b.value[m]) << i << "," << j;
            ASSERT_EQ(std::memcmp(&a.normal[k], &b.normal[m], sizeof(Float3)), 0) << "normal at " << i << "," << j;
        }
    }
}

// The edge evaluations pass no offset vectors, so they draw no random number: a seeded oversampled render has the
// same value image with height normals as without, and its normals do not depend on the jitter.
TEST(HeightNormals, LeaveTheOversampledValueImageUnchanged) {
    texhost::Renderer renderer(testsupport::plugin_path("loomtex"));
    RenderRequest r;
    r.width = r.height = 48;
    r.params = renderer.default_params();
    r.params[static_cast<std::size_t>(renderer.info().find_param("OSA")->slot)].i = 4;
    r.threads = 1;
    r.seed = 5u;
    const RenderResult analytic = renderer.render(r);
    r.normal_from = NormalSource::Height;
    const RenderResult height = renderer.render(r);
    r.seed = 6u;
    const RenderResult other_seed = renderer.render(r);
    EXPECT_EQ(analytic.value, height.value);
    EXPECT_NE(height.value, other_seed.value) << "the seed must matter, or this test shows nothing";
    ASSERT_EQ(height.normal.size(), other_seed.normal.size());
    EXPECT_EQ(std::memcmp(height.normal.data(), other_seed.normal.data(), height.normal.size() * sizeof(Float3)), 0);
}

// Height normals need no "Analytic BumpMp": the slope comes from the value alone.
TEST(HeightNormals, PresentWithTheBumpSwitchOff) {
    texhost::Renderer renderer(testsupport::plugin_path("masontex"));
    RenderRequest r;
    r.width = r.height = 16;
    r.params = renderer.default_params();
    r.params[static_cast<std::size_t>(*texhost::bump_slot(renderer.info()))].i = 0;
    EXPECT_FALSE(renderer.render(r).has_normal());
    r.normal_from = NormalSource::Height;
    const RenderResult result = renderer.render(r);
    ASSERT_TRUE(result.has_normal());
    EXPECT_EQ(result.normal_from, NormalSource::Height);
}

}  // namespace
