// Every plug-in against the inputs a host may pass without meaning to: non-finite, huge and denormal coordinates
// and offset components, every parameter slot at the integer and float extremes, and sub-type indices beyond the
// named ones. The ParamSpec limits are advice that no plug-in enforces, so each of these must still give a call
// that returns, writes slot 0 (and slots 5 to 7 exactly when "Analytic BumpMp" is on), never touches slots 1 to 4,
// the ParamBlock or the vectors, and raises no sanitizer report (the asan preset runs this same table).
//
// An "OSA" count costs time in proportion by design, so the table keeps every count at 10 or less.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "frame/common_params.h"
#include "tests/support/plugin_test_support.h"

namespace {

using testsupport::float_slot;
using testsupport::int_slot;

using frame::kSlotAnalyticBump;
constexpr int32_t kOsaLimit = 10;

// Signalling NaNs with payloads no arithmetic produces: a slot that still holds one after a call was not written.
constexpr uint32_t kUnwritten[RESULT_BLOCK_SLOTS] = {0x7FA5A500, 0, 0, 0, 0, 0x7FA5A505, 0x7FA5A506, 0x7FA5A507};

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();
const float kDenormMin = std::numeric_limits<float>::denorm_min();

struct NamedFloat {
    const char* name;
    float value;
};
const NamedFloat kHostileFloats[] = {
    {"NaN", kNaN},        {"+inf", kInf},          {"-inf", -kInf},         {"1e30", 1e30f},
    {"-1e30", -1e30f},    {"2^31", 0x1p31f},       {"-2^31", -0x1p31f},     {"-9001", -9001.0f},
    {"denorm_min", kDenormMin},
};

struct NamedSlot {
    const char* name;
    ParamSlot value;
};
// Each slot is tried at the integer extremes and at the non-finite floats, whatever its type: a host writes raw
// bits, so an integer slot can hold the bits of NaN and a float slot those of INT_MIN.
const NamedSlot kHostileSlots[] = {
    {"INT_MIN", int_slot(INT_MIN)},     {"INT_MAX", int_slot(INT_MAX)},   {"-1", int_slot(-1)},
    {"NaN", float_slot(kNaN)},          {"+inf", float_slot(kInf)},       {"-inf", float_slot(-kInf)},
    {"-1.0f", float_slot(-1.0f)},       {"-2^31 as float", float_slot(-0x1p31f)},
    {"2^31 as float", float_slot(0x1p31f)},
};

const int kHostileSubtypes[] = {INT_MIN, -1, 3, INT_MAX};

const Float3 kPoint{0.3f, -0.2f, 0.7f};
const Float3 kDxt{0.01f, 0.002f, -0.005f};
const Float3 kDyt{-0.003f, 0.02f, 0.004f};

// One call: what it is given, and a label for failure messages.
struct Call {
    std::string label;
    int subtype = 0;
    texhost::ParamValues params;
    Float3 point = kPoint;
    std::optional<Float3> dxt = kDxt;
    std::optional<Float3> dyt = kDyt;

    // The same call with neither offset vector.
    Call without_offsets() const {
        Call c = *this;
        c.label += ", no offsets";
        c.dxt.reset();
        c.dyt.reset();
        return c;
    }
};

bool same_bits(const void* a, const void* b, std::size_t n) { return std::memcmp(a, b, n) == 0; }

std::string hex(float v) {
    std::ostringstream s;
    s << "0x" << std::hex << std::bit_cast<uint32_t>(v);
    return s.str();
}

class HostileInput : public ::testing::TestWithParam<const char*> {
  protected:
    void SetUp() override {
        if (!std::filesystem::exists(testsupport::plugin_path(GetParam())))
            GTEST_SKIP() << GetParam() << ".so is not built";
        plugin_.emplace(testsupport::open_plugin(GetParam()));
        osa_slot_ = texhost::osa_slot(plugin_->info()).value_or(-1);
        subtypes_ = std::max<int>(1, static_cast<int>(plugin_->info().subtypes.size()));
    }

    // The parameter sets every hostile value is tried against: the defaults (with four samples where the plug-in
    // oversamples), every noise switch on at the deepest declared depth, and the bump switch off.
    std::vector<std::pair<std::string, texhost::ParamValues>> bases() const {
        texhost::ParamValues defaults = plugin_->default_params();
        if (osa_slot_ >= 0) defaults[static_cast<std::size_t>(osa_slot_)] = int_slot(4);
        texhost::ParamValues busy = defaults;
        busy[frame::kSlotNoiseDepth] = int_slot(6);
        for (int slot : {frame::kSlotHardNoise, frame::kSlotWrapX, frame::kSlotWrapY})
            busy[static_cast<std::size_t>(slot)] = int_slot(1);
        texhost::ParamValues bump_off = defaults;
        bump_off[kSlotAnalyticBump] = int_slot(0);
        return {{"defaults", defaults}, {"all noise switches", busy}, {"bump off", bump_off}};
    }

    // Makes the call with every ResultBlock slot it may write holding a marker, and checks what it wrote.
    void expect_contract(const Call& c) {
        float* const block = plugin_->descriptor().result_block;
        std::memcpy(block, kUnwritten, sizeof kUnwritten);

        // Exact-size copies, so that a read past the end of any record is a sanitizer report.
        std::vector<ParamSlot> params(c.params.begin(), c.params.end());
        Float3 point = c.point;
        Float3 dxt = c.dxt.value_or(Float3{}), dyt = c.dyt.value_or(Float3{});
        const int code = plugin_->doit()(c.subtype, params.data(), &point, c.dxt ? &dxt : nullptr,
                                         c.dyt ? &dyt : nullptr);

        const std::string where = std::string(GetParam()) + ", " + c.label;
        const bool bump = c.params[kSlotAnalyticBump].i != 0;
        EXPECT_EQ(code, bump ? TEX_DOIT_VALUE_AND_NORMAL : TEX_DOIT_VALUE) << where;
        EXPECT_FALSE(same_bits(&block[RESULT_SLOT_VALUE], &kUnwritten[RESULT_SLOT_VALUE], sizeof(float)))
            << where << ": slot 0 not written";
        for (int slot = RESULT_SLOT_RESERVED_BEGIN; slot < RESULT_SLOT_RESERVED_END; ++slot)
            EXPECT_TRUE(same_bits(&block[slot], &kUnwritten[slot], sizeof(float)))
                << where << ": slot " << slot << " holds " << hex(block[slot]);
        for (int slot = RESULT_SLOT_NORMAL_X; slot <= RESULT_SLOT_NORMAL_Z; ++slot) {
            const bool kept = same_bits(&block[slot], &kUnwritten[slot], sizeof(float));
            EXPECT_EQ(kept, !bump) << where << ": slot " << slot << (bump ? " not written" : " written");
        }
        EXPECT_TRUE(same_bits(params.data(), c.params.data(), params.size() * sizeof(ParamSlot)))
            << where << ": ParamBlock written";
        EXPECT_TRUE(same_bits(&point, &c.point, sizeof point)) << where << ": point written";
        if (c.dxt) {
            EXPECT_TRUE(same_bits(&dxt, &*c.dxt, sizeof dxt)) << where << ": dxt written";
        }
        if (c.dyt) {
            EXPECT_TRUE(same_bits(&dyt, &*c.dyt, sizeof dyt)) << where << ": dyt written";
        }
        // Leave the block as a host finds it after the call sequence: slots 1 to 4 at 0.
        std::memset(block, 0, sizeof(float) * RESULT_BLOCK_SLOTS);
    }

    std::optional<texhost::Plugin> plugin_;
    int osa_slot_ = -1;
    int subtypes_ = 1;
};

TEST_P(HostileInput, CoordinatesAndOffsetComponents) {
    const char* const kVectors[] = {"point", "dxt", "dyt"};
    const char* const kAxes[] = {"x", "y", "z"};
    for (const auto& [base_name, base] : bases()) {
        for (int subtype = 0; subtype < subtypes_; ++subtype) {
            for (const NamedFloat& h : kHostileFloats) {
                // One component at a time, in each of the three vectors.
                for (int vector = 0; vector < 3; ++vector) {
                    for (int axis = 0; axis < 3; ++axis) {
                        Call c{std::string(kVectors[vector]) + "." + kAxes[axis] + " = " + h.name + ", " + base_name +
                                   ", sub-type " + std::to_string(subtype),
                               subtype, base};
                        Float3* target = vector == 0 ? &c.point : vector == 1 ? &*c.dxt : &*c.dyt;
                        (axis == 0 ? target->x : axis == 1 ? target->y : target->z) = h.value;
                        expect_contract(c);
                    }
                }
                // The whole point at once, with both offset vectors, with one and with none.
                const Float3 all{h.value, h.value, h.value};
                Call both{std::string("point all ") + h.name + ", " + base_name, subtype, base, all};
                expect_contract(both);
                Call only_dxt = both;
                only_dxt.label += ", dyt null";
                only_dxt.dyt.reset();
                expect_contract(only_dxt);
                expect_contract(both.without_offsets());
            }
        }
    }
}

TEST_P(HostileInput, ParameterSlots) {
    for (const auto& [base_name, base] : bases()) {
        for (int subtype = 0; subtype < subtypes_; ++subtype) {
            for (std::size_t slot = 0; slot < base.size(); ++slot) {
                for (const NamedSlot& h : kHostileSlots) {
                    // A huge count is a legitimately long call; negative ones must still be answered.
                    if (static_cast<int>(slot) == osa_slot_ && h.value.i > kOsaLimit) continue;
                    Call c{"slot " + std::to_string(slot) + " = " + h.name + ", " + base_name + ", sub-type " +
                               std::to_string(subtype),
                           subtype, base};
                    c.params[slot] = h.value;
                    expect_contract(c);
                    expect_contract(c.without_offsets());
                }
            }
        }
    }
}

TEST_P(HostileInput, SubtypeIndices) {
    const Float3 points[] = {kPoint, {-9001.0f, 1e30f, 0.5f}, {kNaN, kInf, -kInf}};
    for (const auto& [base_name, base] : bases()) {
        for (int subtype : kHostileSubtypes) {
            for (const Float3& p : points) {
                Call c{"sub-type " + std::to_string(subtype) + " at (" + std::to_string(p.x) + ", " +
                           std::to_string(p.y) + ", " + std::to_string(p.z) + "), " + base_name,
                       subtype, base, p};
                expect_contract(c);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(AllPlugins, HostileInput,
                         ::testing::Values("loomtex", "masontex", "veintex", "graintex", "vaportex"),
                         [](const ::testing::TestParamInfo<const char*>& param) { return std::string(param.param); });

}  // namespace
