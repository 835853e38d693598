// The clouds plug-in: its evaluation step against the noise it is built on, and the built vaportex.so module.
#include <gtest/gtest.h>

#include <bit>
#include <cstdlib>

#include "frame/frame.h"
#include "noise/noise.h"
#include "tests/support/bits.h"
#include "tests/support/param_block.h"
#include "tests/support/plugin_test_support.h"

namespace {

using testsupport::ParamBlock;

// The texture's own block at the table's defaults.
const ParamBlock kClouds = testsupport::params_of(texture_description);

struct CloudCase {
    const char* what;
    ParamBlock params;
    Float3 point;
};

const CloudCase kCases[] = {
    {"defaults", kClouds, {0.3f, -0.2f, 0.7f}},
    {"hard noise 1 drops the 0.5", kClouds.set("Hard Noise", 1), {0.3f, -0.2f, 0.7f}},
    {"hard noise 2 shapes but keeps the 0.5", kClouds.set("Hard Noise", 2), {0.3f, -0.2f, 0.7f}},
    {"hard noise -1 shapes but keeps the 0.5", kClouds.set("Hard Noise", -1), {-1.7f, 2.25f, 0.1f}},
    {"deep, large, seeded", kClouds.set("Noise Depth", 6).set("Noise Size", 2.5f).set("Seed", 200),
     {-3.1f, 7.9f, -0.45f}},
    {"both wraps", kClouds.set("Wrap X", 1).set("Wrap Y", 1).set("Seed", 17), {0.95f, -0.99f, 0.5f}},
    {"depth 0", kClouds.set("Noise Depth", 0), {0.1f, 0.2f, 0.3f}},
};

// The value and normal the clouds step must give, from the noise vector it is built on.
void expect_clouds(const ParamBlock& p, Float3 point, float value, Float3 normal) {
    const Float3 n = noise_tiled(testsupport::noise_settings_of(p), point.x, point.y, point.z);
    const double sum = static_cast<double>(n.z) + n.y + n.x;
    EXPECT_EQ(value, static_cast<float>(p.int_value("Hard Noise") == 1 ? sum : sum + 0.5));
    // The normal is the negated noise vector, bit for bit: normal + N is exactly zero.
    EXPECT_TRUE(testsupport::same_bits(normal, Float3{-n.x, -n.y, -n.z}));
}

TEST(CloudsSample, ValueIsComponentSumAndNormalIsNegatedNoise) {
    for (const CloudCase& c : kCases) {
        SCOPED_TRACE(c.what);
        const ParamBlock& block = c.params;
        for (int subtype : {0, 1, -5, 1 << 30}) {
            Float3 normal;
            const float value = tex_sample(subtype, block.data(), c.point.x, c.point.y, c.point.z, &normal);
            expect_clouds(c.params, c.point, value, normal);
        }
    }
}

TEST(CloudsSample, NoiseSizeZeroGivesFlatHalfOrZero) {
    for (int hard : {0, 1}) {
        const ParamBlock block = kClouds.set("Noise Size", 0.0f).set("Hard Noise", hard);
        Float3 normal;
        const float value = tex_sample(0, block.data(), 12.5f, -3.0f, 0.25f, &normal);
        EXPECT_EQ(value, hard == 1 ? 0.0f : 0.5f);
        EXPECT_EQ(normal.x, 0.0f);
        EXPECT_EQ(normal.y, 0.0f);
        EXPECT_EQ(normal.z, 0.0f);
    }
}

// The built module (its driver's bump switch, slots and offsets: tests/module_driver_test.cpp).
TEST(VaportexModule, BinaryInterface) {
    testsupport::expect_module_interface("vaportex", "VaporTex", {}, {{PARAM_TYPE_INT, "Seed", 0, 0, 255, ""}});
    // The tests' blocks start from the same defaults as the host's.
    EXPECT_TRUE(testsupport::same_bits(kClouds.values(), testsupport::module("vaportex").default_params()));
}

TEST(VaportexModule, DoitAnswersAsTheEvaluationStep) {
    for (const CloudCase& c : kCases) {
        SCOPED_TRACE(c.what);
        const texhost::Sample s = testsupport::module("vaportex").evaluate(3, c.params, c.point);
        EXPECT_EQ(s.return_code, TEX_DOIT_VALUE_AND_NORMAL);
        expect_clouds(c.params, c.point, s.value, s.normal);
    }
}

}  // namespace
