// Bit-for-bit comparison of floats and vectors for tests: tells -0 from +0, a NaN equals the same NaN, and a
// failure prints both values with their bits.
#pragma once

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <vector>

#include "frame/plugin_api.h"

namespace testsupport {

inline uint32_t bits(float f) { return std::bit_cast<uint32_t>(f); }

inline ::testing::AssertionResult same_bits(float actual, float expected) {
    if (bits(actual) == bits(expected)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got " << actual << " (0x" << std::hex << bits(actual) << "), expected "
                                         << expected << " (0x" << bits(expected) << ")";
}

inline ::testing::AssertionResult same_bits(const Float3& actual, const Float3& expected) {
    const float a[3] = {actual.x, actual.y, actual.z}, e[3] = {expected.x, expected.y, expected.z};
    for (int i = 0; i < 3; ++i)
        if (auto r = same_bits(a[i], e[i]); !r) return r << " in component " << "xyz"[i];
    return ::testing::AssertionSuccess();
}

// Two ParamBlocks, slot for slot, bit for bit.
inline ::testing::AssertionResult same_bits(const std::vector<ParamSlot>& actual,
                                           const std::vector<ParamSlot>& expected) {
    if (actual.size() != expected.size())
        return ::testing::AssertionFailure() << actual.size() << " slots, expected " << expected.size();
    for (std::size_t i = 0; i < expected.size(); ++i)
        if (std::bit_cast<uint32_t>(actual[i]) != std::bit_cast<uint32_t>(expected[i]))
            return ::testing::AssertionFailure() << "slot " << i << " holds 0x" << std::hex
                                                 << std::bit_cast<uint32_t>(actual[i]) << ", expected 0x"
                                                 << std::bit_cast<uint32_t>(expected[i]);
    return ::testing::AssertionSuccess();
}

}  // namespace testsupport
