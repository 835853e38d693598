// The clouds plug-in: its evaluation step against the noise it is built on, and the built vaportex.so module.
#include <gtest/gtest.h>

#include <bit>
#include <cstdlib>

#include "frame/frame.h"
#include "noise/noise.h"
#include "tests/support/plugin_test_support.h"

namespace {

using testsupport::float_slot;
using testsupport::int_slot;

struct CloudParams {
    int depth = 2;
    float size = 1.0f;
    int hard = 0;
    int bump = 1;
    int wrap_x = 0, wrap_y = 0;
    int seed = 0;

    texhost::ParamValues block() const {
        return {int_slot(depth), float_slot(size), int_slot(hard), int_slot(bump),
                int_slot(wrap_x), int_slot(wrap_y), int_slot(seed)};
    }
};

struct CloudCase {
    const char* what;
    CloudParams params;
    Float3 point;
};

const CloudCase kCases[] = {
    {"defaults", {}, {0.3f, -0.2f, 0.7f}},
    {"hard noise 1 drops the 0.5", {.hard = 1}, {0.3f, -0.2f, 0.7f}},
    {"hard noise 2 shapes but keeps the 0.5", {.hard = 2}, {0.3f, -0.2f, 0.7f}},
    {"hard noise -1 shapes but keeps the 0.5", {.hard = -1}, {-1.7f, 2.25f, 0.1f}},
    {"deep, large, seeded", {.depth = 6, .size = 2.5f, .seed = 200}, {-3.1f, 7.9f, -0.45f}},
    {"both wraps", {.wrap_x = 1, .wrap_y = 1, .seed = 17}, {0.95f, -0.99f, 0.5f}},
    {"depth 0", {.depth = 0}, {0.1f, 0.2f, 0.3f}},
};

// The value and normal the clouds step must give, from the noise vector it is built on.
void expect_clouds(const CloudParams& p, Float3 point, float value, Float3 normal) {
    const Float3 n = noise_tiled(
        {.size = p.size, .hard = p.hard, .depth = p.depth, .wrap_x = p.wrap_x, .wrap_y = p.wrap_y, .seed = p.seed},
        point.x, point.y, point.z);
    const double sum = static_cast<double>(n.z) + n.y + n.x;
    EXPECT_EQ(value, static_cast<float>(p.hard == 1 ? sum : sum + 0.5));
    // The normal is the negated noise vector, bit for bit: normal + N is exactly zero.
    EXPECT_EQ(std::bit_cast<uint32_t>(normal.x), std::bit_cast<uint32_t>(-n.x));
    EXPECT_EQ(std::bit_cast<uint32_t>(normal.y), std::bit_cast<uint32_t>(-n.y));
    EXPECT_EQ(std::bit_cast<uint32_t>(normal.z), std::bit_cast<uint32_t>(-n.z));
}

TEST(CloudsSample, ValueIsComponentSumAndNormalIsNegatedNoise) {
    for (const CloudCase& c : kCases) {
        SCOPED_TRACE(c.what);
        const texhost::ParamValues block = c.params.block();
        for (int subtype : {0, 1, -5, 1 << 30}) {
            Float3 normal;
            const float value = tex_sample(subtype, block.data(), c.point.x, c.point.y, c.point.z, &normal);
            expect_clouds(c.params, c.point, value, normal);
        }
    }
}

TEST(CloudsSample, NoiseSizeZeroGivesFlatHalfOrZero) {
    for (int hard : {0, 1}) {
        const texhost::ParamValues block = CloudParams{.size = 0.0f, .hard = hard}.block();
        Float3 normal;
        const float value = tex_sample(0, block.data(), 12.5f, -3.0f, 0.25f, &normal);
        EXPECT_EQ(value, hard == 1 ? 0.0f : 0.5f);
        EXPECT_EQ(normal.x, 0.0f);
        EXPECT_EQ(normal.y, 0.0f);
        EXPECT_EQ(normal.z, 0.0f);
    }
}

class VaportexModule : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { plugin_ = new texhost::Plugin(testsupport::open_plugin("vaportex")); }
    static void TearDownTestSuite() {
        delete plugin_;
        plugin_ = nullptr;
    }
    static texhost::Plugin* plugin_;
};
texhost::Plugin* VaportexModule::plugin_ = nullptr;

TEST_F(VaportexModule, BinaryInterface) {
    testsupport::expect_module_interface("vaportex", "VaporTex", {}, {{PARAM_TYPE_INT, "Seed", 0, 0, 255, ""}});
}

TEST_F(VaportexModule, DoitAnswersAsTheEvaluationStep) {
    for (const CloudCase& c : kCases) {
        SCOPED_TRACE(c.what);
        const texhost::Sample s = plugin_->evaluate(3, c.params.block(), c.point);
        EXPECT_EQ(s.return_code, 2);
        expect_clouds(c.params, c.point, s.value, s.normal);
    }
}

TEST_F(VaportexModule, OffsetVectorsChangeNothingAndDrawNoRandomNumber) {
    const Float3 point{0.4f, -1.3f, 2.0f};
    const Float3 dxt{0.01f, 0.0f, 0.0f}, dyt{0.0f, -0.02f, 0.5f};
    const texhost::ParamValues block = CloudParams{.depth = 4}.block();
    const texhost::Sample plain = plugin_->evaluate(0, block, point);

    std::srand(99);
    const texhost::Sample offset = plugin_->evaluate(0, block, point, &dxt, &dyt);
    const int next = std::rand();
    std::srand(99);
    EXPECT_EQ(next, std::rand()) << "a single-sample plug-in never draws";

    EXPECT_EQ(offset.value, plain.value);
    EXPECT_EQ(std::bit_cast<uint32_t>(offset.normal.x), std::bit_cast<uint32_t>(plain.normal.x));
    EXPECT_EQ(std::bit_cast<uint32_t>(offset.normal.y), std::bit_cast<uint32_t>(plain.normal.y));
    EXPECT_EQ(std::bit_cast<uint32_t>(offset.normal.z), std::bit_cast<uint32_t>(plain.normal.z));
}

TEST_F(VaportexModule, BumpSwitchControlsTheNormalSlots) {
    const Float3 p1{0.3f, 0.1f, 0.0f}, p2{-2.0f, 0.7f, 1.5f};
    const texhost::Sample with = plugin_->evaluate(0, CloudParams{}.block(), p1);
    ASSERT_EQ(with.return_code, 2);

    // Switch off: only slot 0 changes, the normal of the last call with the switch on stays.
    const texhost::Sample without = plugin_->evaluate(0, CloudParams{.bump = 0}.block(), p2);
    EXPECT_EQ(without.return_code, 0);
    EXPECT_EQ(without.value, plugin_->evaluate(0, CloudParams{}.block(), p2).value);
    EXPECT_EQ(without.normal.x, with.normal.x);
    EXPECT_EQ(without.normal.y, with.normal.y);
    EXPECT_EQ(without.normal.z, with.normal.z);

    // Any non-zero value is on.
    for (int bump : {-1, 7, INT32_MIN}) {
        const texhost::Sample s = plugin_->evaluate(0, CloudParams{.bump = bump}.block(), p2);
        EXPECT_EQ(s.return_code, 2) << bump;
        expect_clouds(CloudParams{.bump = bump}, p2, s.value, s.normal);
    }
    for (float r : without.reserved) EXPECT_EQ(r, 0.0f) << "slots 1 to 4 are never written";
}

}  // namespace
