// The sample drivers, checked exactly through probe modules whose sample value is the x of the point it was
// taken at (normal = (y, z, x + y + z)).
#include <gtest/gtest.h>

#include <bit>
#include <cstdlib>

#include "frame/driver.h"
#include "tests/support/plugin_test_support.h"

namespace {

using testsupport::float_slot;
using testsupport::int_slot;

texhost::ParamValues probe_params(int osa, int bump = 1) {
    texhost::ParamValues p(10, int_slot(0));
    p[3] = int_slot(bump);
    p[9] = int_slot(osa);
    return p;
}

// The rand() draw that follows the calls made so far, compared with a fresh sequence after `draws` draws.
bool drew_exactly(unsigned seed, int draws) {
    const int next = std::rand();
    std::srand(seed);
    for (int i = 0; i < draws; ++i) std::rand();
    return std::rand() == next;
}

TEST(JitterWeight, LowThirteenBitsGiveMultiplesOfOneEighth192) {
    EXPECT_EQ(frame::jitter_weight(0), -0.5);
    EXPECT_EQ(frame::jitter_weight(0x2000), -0.5) << "only the low 13 bits count";
    EXPECT_EQ(frame::jitter_weight(8191), 0.4998779296875);
    EXPECT_EQ(frame::jitter_weight(4096), 0.0);
    EXPECT_EQ(frame::jitter_weight(0x7FFFFFFF), 0.4998779296875);
}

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
    const Case cases[] = {
        {"single, both offsets", &single_, 7, true, true},   {"single, no offsets", &single_, 7, false, false},
        {"OSA 1, both offsets", &over_, 1, true, true},      {"OSA 5, null dxt", &over_, 5, false, true},
        {"OSA 5, null dyt", &over_, 5, true, false},         {"OSA 0 counts as 1", &over_, 0, true, true},
        {"OSA INT_MIN counts as 1", &over_, INT32_MIN, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::srand(5);
        const texhost::Sample s =
            (*c.plugin)->evaluate(0, probe_params(c.osa), kPoint, c.dxt ? &kDxt : nullptr, c.dyt ? &kDyt : nullptr);
        EXPECT_TRUE(drew_exactly(5, 0));
        EXPECT_EQ(s.return_code, 2);
        EXPECT_EQ(s.value, kPoint.x);
        EXPECT_EQ(s.normal.x, kPoint.y);
        EXPECT_EQ(s.normal.y, kPoint.z);
    }
}

TEST_F(Drivers, OneSamplePassesNegativeZeroThrough) {
    const Float3 point{-0.0f, -0.0f, -0.0f};
    const texhost::Sample s = over_->evaluate(0, probe_params(1), point, &kDxt, &kDyt);
    EXPECT_EQ(std::bit_cast<uint32_t>(s.value), std::bit_cast<uint32_t>(-0.0f));
    EXPECT_EQ(std::bit_cast<uint32_t>(s.normal.z), std::bit_cast<uint32_t>(-0.0f));
}

TEST_F(Drivers, OversamplingAveragesThePointAndJitteredSamples) {
    for (int osa : {2, 4, 10}) {
        SCOPED_TRACE(osa);
        std::srand(1234);
        const texhost::Sample s = over_->evaluate(0, probe_params(osa), kPoint, &kDxt, &kDyt);
        EXPECT_TRUE(drew_exactly(1234, 2 * (osa - 1)));

        // Reproduce the draws and the float sums.
        std::srand(1234);
        float value_sum = kPoint.x;
        Float3 normal_sum{kPoint.y, kPoint.z, static_cast<float>(static_cast<double>(kPoint.x) + kPoint.y + kPoint.z)};
        for (int i = 1; i < osa; ++i) {
            const int r1 = std::rand(), r2 = std::rand();
            const double a = ((r1 & 0x1FFF) * 0.000244140625 - 1) * 0.5;
            const double b = ((r2 & 0x1FFF) * 0.000244140625 - 1) * 0.5;
            const float px = static_cast<float>(a * kDxt.x + b * kDyt.x + kPoint.x);
            const float py = static_cast<float>(a * kDxt.y + b * kDyt.y + kPoint.y);
            const float pz = static_cast<float>(a * kDxt.z + b * kDyt.z + kPoint.z);
            value_sum = static_cast<float>(static_cast<double>(value_sum) + px);
            normal_sum.x = static_cast<float>(static_cast<double>(normal_sum.x) + py);
            normal_sum.y = static_cast<float>(static_cast<double>(normal_sum.y) + pz);
            normal_sum.z = static_cast<float>(static_cast<double>(normal_sum.z) +
                                              static_cast<float>(static_cast<double>(px) + py + pz));
        }
        EXPECT_EQ(s.value, static_cast<float>(static_cast<double>(value_sum) / osa));
        EXPECT_EQ(s.normal.x, static_cast<float>(static_cast<double>(normal_sum.x) / osa));
        EXPECT_EQ(s.normal.y, static_cast<float>(static_cast<double>(normal_sum.y) / osa));
        EXPECT_EQ(s.normal.z, static_cast<float>(static_cast<double>(normal_sum.z) / osa));
        EXPECT_NE(s.value, kPoint.x) << "the jittered samples moved";
    }
}

TEST_F(Drivers, BumpSwitchAndResultBlockSlots) {
    for (texhost::Plugin* plugin : {single_, over_}) {
        const texhost::Sample on = plugin->evaluate(0, probe_params(1), {1.0f, 2.0f, 3.0f});
        EXPECT_EQ(on.return_code, 2);
        const texhost::Sample off = plugin->evaluate(0, probe_params(1, 0), {4.0f, 5.0f, 6.0f});
        EXPECT_EQ(off.return_code, 0);
        EXPECT_EQ(off.value, 4.0f);
        EXPECT_EQ(off.normal.x, 2.0f) << "slots 5 to 7 keep the last normal written";
        EXPECT_EQ(off.normal.y, 3.0f);
        EXPECT_EQ(off.normal.z, 6.0f);
        const texhost::Sample any = plugin->evaluate(0, probe_params(1, -9), {7.0f, 8.0f, 9.0f}, &kDxt, &kDyt);
        EXPECT_EQ(any.return_code, 2) << "any non-zero switch is on";
        EXPECT_EQ(any.normal.x, 8.0f);
        for (float r : any.reserved) EXPECT_EQ(r, 0.0f);
    }
}

}  // namespace
