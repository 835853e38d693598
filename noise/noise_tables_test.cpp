// Properties of the two constant noise tables: the hash permutation and the gradient rows.

#include "noise/noise_tables.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

namespace {

constexpr long kGridMin = -2033;  // -2033/2048 -> -0.992676
constexpr long kGridMax = 2032;   //  2032/2048 ->  0.992188

// k/2048 rounded to six decimals, halves away from zero, in millionths: k * 10^6 / 2048 = k * 15625 / 32, done in
// integers so that no rounding step of its own can creep in.
long GridMillionths(long k) {
    const long q = (std::labs(k) * 15625 + 16) / 32;
    return k < 0 ? -q : q;
}

// The float nearest to m / 10^6, parsed from its exact decimal spelling (from_chars rounds correctly, like the
// compiler does for the table's literals).
float NearestFloat(long millionths) {
    char text[32];
    const int n = std::snprintf(text, sizeof text, "%s%ld.%06ld", millionths < 0 ? "-" : "",
                                std::labs(millionths) / 1000000, std::labs(millionths) % 1000000);
    float value = 0.0f;
    const auto [end, ec] = std::from_chars(text, text + n, value);
    EXPECT_TRUE(ec == std::errc() && end == text + n) << text;
    return value;
}

std::array<float, 3> Components(const Float3& g) { return {g.x, g.y, g.z}; }

double Length(const Float3& g) {
    const double x = g.x, y = g.y, z = g.z;
    return std::sqrt(x * x + y * y + z * z);
}

TEST(NoiseTables, PermutationHoldsEveryByteOnce) {
    std::array<int, 256> seen{};
    for (int i = 0; i < kNoisePermSize; ++i) ++seen[noise_perm[i]];
    for (std::size_t v = 0; v < seen.size(); ++v) EXPECT_EQ(seen[v], 1) << "value " << v;

    // The two ends, and the entries the lattice hash of cell (1, 0, 1) walks through (A, B, AA, AB, BA, BB).
    struct Entry { int index; int value; };
    constexpr Entry kEntries[] = {
        {0, 198}, {255, 243}, {1, 12}, {2, 146}, {12, 30}, {13, 23}, {146, 187}, {147, 110},
    };
    for (const Entry& e : kEntries) EXPECT_EQ(noise_perm[e.index], e.value) << "index " << e.index;
}

TEST(NoiseTables, FirstGradientRowsAsTabled) {
    constexpr Float3 kRows[8] = {
        { 0.550781f,  0.600098f, -0.625488f},
        {-0.659668f, -0.590820f,  0.797363f},
        {-0.626953f,  0.854492f,  0.494629f},
        { 0.187988f,  0.665527f,  0.365723f},
        { 0.450195f,  0.883301f,  0.800293f},
        {-0.417969f, -0.900879f,  0.577637f},
        {-0.797852f,  0.703613f,  0.408203f},
        {-0.341309f, -0.160645f,  0.428223f},
    };
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(noise_grad[i].x, kRows[i].x) << "row " << i;
        EXPECT_EQ(noise_grad[i].y, kRows[i].y) << "row " << i;
        EXPECT_EQ(noise_grad[i].z, kRows[i].z) << "row " << i;
    }
    // The first component is 1128/2048 = 0.55078125 rounded to six decimals.
    EXPECT_EQ(NearestFloat(GridMillionths(1128)), 0.550781f);
}

// Every component is the float nearest to round6(k/2048) for a whole k in the grid range, and none is 0. A grid
// value lies within 5e-7 of k/2048, so k is the nearest integer to component * 2048 (off by at most 0.001).
TEST(NoiseTables, GradientComponentsOnGrid) {
    // The rounding helper itself: plain values, and halves (k = 16 mod 32) rounded away from zero.
    EXPECT_EQ(GridMillionths(1128), 550781);
    EXPECT_EQ(GridMillionths(16), 7813);     // 0.0078125
    EXPECT_EQ(GridMillionths(-16), -7813);
    EXPECT_EQ(GridMillionths(kGridMax), 992188);   // 0.9921875
    EXPECT_EQ(GridMillionths(kGridMin), -992676);  // -0.99267578125

    for (int i = 0; i < kNoisePermSize; ++i) {
        const auto comps = Components(noise_grad[i]);
        for (std::size_t axis = 0; axis < comps.size(); ++axis) {
            const float c = comps[axis];
            SCOPED_TRACE("row " + std::to_string(i) + " axis " + std::to_string(axis));
            ASSERT_TRUE(std::isfinite(c));
            EXPECT_NE(c, 0.0f);
            const long k = std::lround(static_cast<double>(c) * 2048.0);
            EXPECT_GE(k, kGridMin);
            EXPECT_LE(k, kGridMax);
            EXPECT_EQ(c, NearestFloat(GridMillionths(k))) << "k " << k;
        }
    }
}

TEST(NoiseTables, GradientComponentExtremes) {
    float lo = noise_grad[0].x, hi = noise_grad[0].x;
    for (int i = 0; i < kNoisePermSize; ++i) {
        for (const float c : Components(noise_grad[i])) {
            lo = std::fmin(lo, c);
            hi = std::fmax(hi, c);
        }
    }
    EXPECT_EQ(lo, -0.992676f);
    EXPECT_EQ(hi, 0.992188f);
}

// Lengths and means, computed in double from the stored floats, rounded to three decimals (halves away from zero).
TEST(NoiseTables, GradientLengthAndAxisStatistics) {
    double min_len = Length(noise_grad[0]), max_len = min_len, len_sum = 0.0;
    double axis_sum[3] = {0.0, 0.0, 0.0};
    int longer_than_one = 0;
    for (int i = 0; i < kNoisePermSize; ++i) {
        const double len = Length(noise_grad[i]);
        min_len = std::fmin(min_len, len);
        max_len = std::fmax(max_len, len);
        len_sum += len;
        if (len > 1.0) ++longer_than_one;
        const auto comps = Components(noise_grad[i]);
        for (std::size_t axis = 0; axis < comps.size(); ++axis) axis_sum[axis] += comps[axis];
    }
    const auto thousandths = [](double v) { return std::lround(v * 1000.0); };

    struct Stat { const char* name; double value; long expected_thousandths; };
    const Stat kStats[] = {
        {"min length", min_len, 257},
        {"max length", max_len, 1536},
        {"mean length", len_sum / kNoisePermSize, 952},
        {"mean x", axis_sum[0] / kNoisePermSize, -23},
        {"mean y", axis_sum[1] / kNoisePermSize, -36},
        {"mean z", axis_sum[2] / kNoisePermSize, -3},
    };
    for (const Stat& s : kStats) EXPECT_EQ(thousandths(s.value), s.expected_thousandths) << s.name << " " << s.value;
    EXPECT_EQ(longer_than_one, 117);
}

}  // namespace
