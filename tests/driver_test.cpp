// The sample drivers, checked exactly through probe modules whose sample value is the x of the point it was
// taken at (normal = (y, z, x + y + z)).
#include <gtest/gtest.h>

#include <cstdlib>

#include "frame/driver.h"
#include "tests/support/bits.h"
#include "tests/support/driver_replay.h"
#include "tests/support/plugin_test_support.h"

namespace {

using testsupport::drew_exactly;
using testsupport::int_slot;
using testsupport::same_bits;

// Builds the ten-slot parameter block the probes take: every slot an integer 0, then the
// analytic-bump switch (on unless `bump` is 0) and the oversampling count.
texhost::ParamValues probe_params(int osa, int bump = 1) {
    texhost::ParamValues p(10, int_slot(0));
    p[frame::kSlotAnalyticBump] = int_slot(bump);
    p[frame::kSlotOsa] = int_slot(osa);
    return p;
}

// The probe's one sample: the value is the point's x, the normal (y, z, x + y + z).
float probe_sample(const Float3& p, Float3* normal) {
    *normal = Float3{p.y, p.z, static_cast<float>(static_cast<double>(p.x) + p.y + p.z)};
    return p.x;
}

// The weight is (low 13 bits) / 8192 - 0.5: 8191 gives 8191/8192 - 0.5 = 0.4998779296875, and
// 0x7FFFFFFF has the same low bits, so it gives the same weight.
TEST(JitterWeight, LowThirteenBitsGiveMultiplesOfOneEighth192) {
    EXPECT_EQ(frame::jitter_weight(0), -0.5);
    EXPECT_EQ(frame::jitter_weight(0x2000), -0.5) << "only the low 13 bits count";
    EXPECT_EQ(frame::jitter_weight(8191), 0.4998779296875);
    EXPECT_EQ(frame::jitter_weight(4096), 0.0);
    EXPECT_EQ(frame::jitter_weight(0x7FFFFFFF), 0.4998779296875);
}

// Both probe plug-ins are opened once for the whole suite and shared by every test through these
// static pointers; TearDownTestSuite deletes them.
class Drivers : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        single_ = new texhost::Plugin(testsupport::open_plugin("test_probe_single"));
        over_ = new texhost::Plugin(testsupport::open_plugin("test_probe_oversample"));
    }
    static void TearDownTestSuite() {
        delete single_;
        delete over_;
    }
    static texhost::Plugin* single_;
    static texhost::Plugin* over_;
};
texhost::Plugin* Drivers::single_ = nullptr;
texhost::Plugin* Drivers::over_ = nullptr;

const Float3 kPoint{0.25f, -1.5f, 3.0f};
const Float3 kDxt{0.01f, 0.002f, -0.5f};
const Float3 kDyt{-0.003f, 0.02f, 0.25f};

TEST_F(Drivers, OneSampleAtThePointWithoutADraw) {
    struct Case {
        const char* what;
        texhost::Plugin* const* plugin;
        int osa;
        bool dxt, dyt;
    };
    // Each case is one where a single sample at the point is expected: the single probe whatever
    // its OSA, an OSA of 1 or less, or a missing offset vector.
    const Case cases[] = {
        {"single, both offsets", &single_, 7, true, true},   {"single, no offsets", &single_, 7, false, false},
        {"OSA 1, both offsets", &over_, 1, true, true},      {"OSA 5, null dxt", &over_, 5, false, true},
        {"OSA 5, null dyt", &over_, 5, true, false},         {"OSA 0 counts as 1", &over_, 0, true, true},
        {"OSA INT_MIN counts as 1", &over_, INT32_MIN, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Seeding with 5 lets drew_exactly(5, 0) confirm that no rand() value was consumed.
        std::srand(5);
        const texhost::Sample s =
            (*c.plugin)->evaluate(0, probe_params(c.osa), kPoint, c.dxt ? &kDxt : nullptr, c.dyt ? &kDyt : nullptr);
        EXPECT_TRUE(drew_exactly(5, 0));
        EXPECT_EQ(s.return_code, TEX_DOIT_VALUE_AND_NORMAL);
        EXPECT_EQ(s.value, kPoint.x);
        EXPECT_EQ(s.normal.x, kPoint.y);
        EXPECT_EQ(s.normal.y, kPoint.z);
    }
}

TEST_F(Drivers, OneSamplePassesNegativeZeroThrough) {
    const Float3 point{-0.0f, -0.0f, -0.0f};
    const texhost::Sample s = over_->evaluate(0, probe_params(1), point, &kDxt, &kDyt);
    EXPECT_TRUE(same_bits(s.value, -0.0f));
    EXPECT_TRUE(same_bits(s.normal.z, -0.0f));
}

TEST_F(Drivers, OversamplingAveragesThePointAndJitteredSamples) {
    for (int osa : {2, 4, 10}) {
        SCOPED_TRACE(osa);
        std::srand(1234);
        const texhost::Sample s = over_->evaluate(0, probe_params(osa), kPoint, &kDxt, &kDyt);
        // Each jittered sample takes two draws and the point itself takes none, so OSA 4 means 3
        // jittered samples and 6 draws.
        EXPECT_TRUE(drew_exactly(1234, 2 * (osa - 1)));

        // Reproduce the draws and the float sums.
        std::srand(1234);
        const testsupport::ReplayedSample expected =
            testsupport::replay_oversampling(probe_sample, osa, kPoint, kDxt, kDyt);
        EXPECT_TRUE(same_bits(s.value, expected.value));
        EXPECT_TRUE(same_bits(s.normal, expected.normal));
        // Guards against a driver that averaged copies of the point sample, which would also match
        // a wrong replay only by chance.
        EXPECT_NE(s.value, kPoint.x) << "the jittered samples moved";
    }
}

TEST_F(Drivers, BumpSwitchAndResultBlockSlots) {
    for (texhost::Plugin* plugin : {single_, over_}) {
        // With bump on, this call leaves normal (2, 3, 1 + 2 + 3 = 6) in the result block.
        const texhost::Sample on = plugin->evaluate(0, probe_params(1), {1.0f, 2.0f, 3.0f});
        EXPECT_EQ(on.return_code, TEX_DOIT_VALUE_AND_NORMAL);
        // With bump off, no new normal is written, so the previous call's (2, 3, 6) is read back.
        const texhost::Sample off = plugin->evaluate(0, probe_params(1, 0), {4.0f, 5.0f, 6.0f});
        EXPECT_EQ(off.return_code, TEX_DOIT_VALUE);
        EXPECT_EQ(off.value, 4.0f);
        EXPECT_EQ(off.normal.x, 2.0f) << "slots 5 to 7 keep the last normal written";
        EXPECT_EQ(off.normal.y, 3.0f);
        EXPECT_EQ(off.normal.z, 6.0f);
        // A switch of -9 still counts as on, so the normal's x is the point's y, 8.
        const texhost::Sample any = plugin->evaluate(0, probe_params(1, -9), {7.0f, 8.0f, 9.0f}, &kDxt, &kDyt);
        EXPECT_EQ(any.return_code, TEX_DOIT_VALUE_AND_NORMAL) << "any non-zero switch is on";
        EXPECT_EQ(any.normal.x, 8.0f);
        for (float r : any.reserved) EXPECT_EQ(r, 0.0f);
    }
}

}  // namespace
