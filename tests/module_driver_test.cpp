// The sample driver as each of the five plug-in modules is built with it, one table row per module, through the
// host library: the bump switch and the ResultBlock slots, one sample at the point without a random draw, and
// (for the oversampling modules) the mean of the point and its jittered samples. The drivers themselves are
// checked exactly through the probe modules (driver_test.cpp); each texture's own tests check that one sample is
// its evaluation step.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "frame/common_params.h"
#include "tests/support/bits.h"
#include "tests/support/driver_replay.h"
#include "tests/support/plugin_test_support.h"

namespace {

using testsupport::int_slot;
using testsupport::same_bits;

struct ModuleRow {
    const char* name;
    bool oversampling;
    std::vector<int> subtypes;   // the sub-type indices every check runs with
    std::vector<int> patterned;  // those whose value varies across a pixel (the weave's others are flat)
};

const ModuleRow kModules[] = {
    {"vaportex", false, {0, 3}, {0, 3}},
    {"veintex", false, {0}, {0}},
    {"masontex", false, {0, 1}, {0, 1}},
    {"loomtex", true, {0, 1}, {0}},
    {"graintex", true, {0, 1, 2}, {0, 1, 2}},
};

void PrintTo(const ModuleRow& row, std::ostream* os) { *os << row.name; }

std::string row_name(const ::testing::TestParamInfo<ModuleRow>& info) { return info.param.name; }

class ModuleDriver : public ::testing::TestWithParam<ModuleRow> {
  protected:
    texhost::Plugin plugin_ = testsupport::open_plugin(GetParam().name);

    // The module's defaults, with "OSA" set when the module has it.
    texhost::ParamValues params(std::optional<int32_t> osa = std::nullopt, int32_t bump = 1) const {
        texhost::ParamValues p = plugin_.default_params();
        p[frame::kSlotAnalyticBump] = int_slot(bump);
        if (osa && GetParam().oversampling) p[frame::kSlotOsa] = int_slot(*osa);
        return p;
    }

    static void expect_reserved_zero(const texhost::Sample& s) {
        for (const float r : s.reserved) EXPECT_TRUE(same_bits(r, 0.0f)) << "ResultBlock slots 1 to 4 are never written";
    }
};

TEST_P(ModuleDriver, OsaEntryIsTheSlotTheDriverReads) {
    const texhost::ParamInfo* osa = plugin_.info().find_param("OSA");
    if (GetParam().oversampling) {
        ASSERT_NE(osa, nullptr);
        EXPECT_EQ(osa->slot, frame::kSlotOsa);
    } else {
        EXPECT_EQ(osa, nullptr);
    }
}

// "Analytic BumpMp" off: return code 0, the value written, the normal of the last call with it on kept; any
// non-zero value is on.
TEST_P(ModuleDriver, BumpSwitchGatesTheNormalSlots) {
    struct PointPair {
        Float3 first, second;
    };
    const PointPair pairs[] = {
        {{0.3f, 0.1f, 0.0f}, {-2.0f, 0.7f, 1.5f}},
        {{0.85f, 0.15f, 0.0f}, {0.5f, 0.05f, 0.0f}},
        {{0.3f, 0.1f, -0.2f}, {1.7f, -0.4f, 0.6f}},
        {{0.2f, 0.9f, -0.4f}, {-3.1f, 0.05f, 2.2f}},
    };
    int normals_that_differ = 0;
    for (const int subtype : GetParam().subtypes) {
        for (const PointPair& p : pairs) {
            SCOPED_TRACE(::testing::Message() << "subtype " << subtype << ", second point (" << p.second.x << ", "
                                              << p.second.y << ", " << p.second.z << ")");
            const texhost::Sample first = plugin_.evaluate(subtype, params(), p.first);
            ASSERT_EQ(first.return_code, TEX_DOIT_VALUE_AND_NORMAL);
            const texhost::Sample off = plugin_.evaluate(subtype, params(std::nullopt, 0), p.second);
            EXPECT_EQ(off.return_code, TEX_DOIT_VALUE);
            EXPECT_TRUE(same_bits(off.normal, first.normal)) << "slots 5 to 7 keep the last normal written";
            expect_reserved_zero(off);

            const texhost::Sample on = plugin_.evaluate(subtype, params(), p.second);
            EXPECT_TRUE(same_bits(off.value, on.value)) << "the switch changes no value";
            if (!same_bits(on.normal, first.normal)) ++normals_that_differ;
            for (const int32_t bump : {-1, 7, INT_MIN}) {
                const texhost::Sample s = plugin_.evaluate(subtype, params(std::nullopt, bump), p.second);
                EXPECT_EQ(s.return_code, TEX_DOIT_VALUE_AND_NORMAL) << "switch value " << bump;
                EXPECT_TRUE(same_bits(s.value, on.value));
                EXPECT_TRUE(same_bits(s.normal, on.normal));
                expect_reserved_zero(s);
            }
        }
    }
    EXPECT_GT(normals_that_differ, 0) << "no pair of points tells a kept normal from a new one";
}

// One sample at the point, without a rand() draw: every call of a single-sample module, and an oversampling
// module's calls with "OSA" at most 1 (0 and INT_MIN count as 1) or without both offset vectors.
TEST_P(ModuleDriver, OneSampleAtThePointWithoutADraw) {
    struct Case {
        const char* label;
        int32_t osa;
        bool dxt, dyt;
    };
    const Case cases[] = {
        {"OSA 1, both offsets", 1, true, true},   {"OSA 5, no dxt", 5, false, true},
        {"OSA 5, no dyt", 5, true, false},        {"OSA 5, no offsets", 5, false, false},
        {"OSA 0, both offsets", 0, true, true},   {"OSA INT_MIN, both offsets", INT_MIN, true, true},
    };
    const Float3 points[] = {{0.43f, -0.7f, 1.9f}, {0.4f, -1.3f, 2.0f}, {0.37f, -1.2f, 0.8f}, {-5.5f, 2.25f, 13.0f}};
    const Float3 dxt{0.3f, 0.1f, -0.2f}, dyt{-0.15f, 0.45f, 0.05f};
    for (const int subtype : GetParam().subtypes) {
        for (const Case& c : cases) {
            // A single-sample module takes one sample whatever its slots hold: it has no "OSA".
            if (!GetParam().oversampling && c.osa != 5) continue;
            for (const Float3& point : points) {
                SCOPED_TRACE(::testing::Message() << c.label << ", subtype " << subtype << ", point (" << point.x
                                                  << ", " << point.y << ", " << point.z << ")");
                const texhost::ParamValues block = params(c.osa);
                const texhost::Sample at_point = plugin_.evaluate(subtype, params(1), point);
                std::srand(2024);
                const texhost::Sample s =
                    plugin_.evaluate(subtype, block, point, c.dxt ? &dxt : nullptr, c.dyt ? &dyt : nullptr);
                EXPECT_TRUE(testsupport::drew_exactly(2024, 0)) << "one sample draws no random number";
                EXPECT_EQ(s.return_code, TEX_DOIT_VALUE_AND_NORMAL);
                EXPECT_TRUE(same_bits(s.value, at_point.value));
                EXPECT_TRUE(same_bits(s.normal, at_point.normal));
                expect_reserved_zero(s);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Modules, ModuleDriver, ::testing::ValuesIn(kModules), row_name);

class OversamplingModule : public ModuleDriver {};

// "OSA" n with both offset vectors: the mean of the point's own sample and n - 1 jittered ones, two rand() draws
// each, exactly as the driver sums them.
TEST_P(OversamplingModule, MeanOfThePointAndJitteredSamples) {
    struct Case {
        const char* label;
        int subtype;
        int32_t osa;
        unsigned srand_seed;
        Float3 point, dxt, dyt;
    };
    const Case cases[] = {
        // label               sub  osa  srand  point                   dxt                      dyt
        {"sub-type 0, OSA 4",  0,   4,   1,     {0.3f, -0.2f, 0.7f},    {0.4f, 0.05f, -0.1f},    {-0.03f, 0.35f, 0.2f}},
        {"sub-type 1, OSA 4",  1,   4,   12345, {1.1f, 0.6f, -0.4f},    {0.25f, 0, 0},           {0, 0.5f, 0.125f}},
        {"sub-type 2, OSA 2",  2,   2,   99,    {-0.8f, 5, 3},          {0.6f, -0.2f, 0},        {0.1f, 0.1f, 0.1f}},
        {"sub-type 0, OSA 10", 0,   10,  7,     {2.5f, 0.125f, -1},     {0.2f, 0.3f, 0.4f},      {-0.5f, 0.25f, 0}},
        {"sub-type 0, OSA 3",  0,   3,   4242,  {0.37f, -1.2f, 0.8f},   {0.05f, 0.01f, 0.0f},    {-0.02f, 0.07f, 0.03f}},
    };
    const std::vector<int>& patterned = GetParam().patterned;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const texhost::ParamValues block = params(c.osa);
        std::srand(c.srand_seed);
        const texhost::Sample s = plugin_.evaluate(c.subtype, block, c.point, &c.dxt, &c.dyt);
        EXPECT_TRUE(testsupport::drew_exactly(c.srand_seed, 2 * (c.osa - 1)));

        // The same draws again, each sample taken as one call at the jittered point.
        std::srand(c.srand_seed);
        const testsupport::ReplayedSample expected = testsupport::replay_oversampling(
            [&](const Float3& q, Float3* n) {
                const texhost::Sample one = plugin_.evaluate(c.subtype, block, q);
                *n = one.normal;
                return one.value;
            },
            c.osa, c.point, c.dxt, c.dyt);
        EXPECT_EQ(s.return_code, TEX_DOIT_VALUE_AND_NORMAL);
        EXPECT_TRUE(same_bits(s.value, expected.value));
        EXPECT_TRUE(same_bits(s.normal, expected.normal));
        expect_reserved_zero(s);
        if (std::find(patterned.begin(), patterned.end(), c.subtype) != patterned.end()) {
            EXPECT_FALSE(same_bits(s.value, plugin_.evaluate(c.subtype, block, c.point).value))
                << "the jittered samples moved the mean";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Modules, OversamplingModule, ::testing::Values(kModules[3], kModules[4]), row_name);

}  // namespace
