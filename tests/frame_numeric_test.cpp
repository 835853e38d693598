// The patterns' numeric helpers (frame/numeric.h, frame/bounded_sincos.h): the short floor against std::floor, the
// float-rounding check, the inline sine and cosine's distance from the C library's against the allowance the
// patterns rely on and what they leave to the C library, and the raised-cosine profile of marble and wood against
// its plain reading, bit for bit.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <numbers>
#include <random>

#include "frame/bounded_sincos.h"
#include "frame/numeric.h"
#include "tests/support/bits.h"

namespace {

using testsupport::same_bits;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The C library's sin and cos, called apart.
double library_sin(double x) {
    volatile double v = x;
    return std::sin(v);
}
double library_cos(double x) {
    volatile double v = x;
    return std::cos(v);
}

// floor_short equals std::floor (but for the sign of a zero result from -0), at the integers and halves where its
// rounding step turns, next to them, at the ends of its range and beyond, and for NaN and the infinities.
TEST(FloorShort, EqualsTheLibraryFloor) {
    std::vector<double> values = {0.0, 0.5, 1.0, 1.5, 2.5, 0.49999999999999994, 0.5000000000000001, 1e-300,
                                  5e-324, 0x1p51 - 0.5, 0x1p51 - 1.0, 0x1p51, 0x1p52 + 1.0, 1e300, kInf, kNaN};
    for (std::size_t i = 0, n = values.size(); i < n; ++i) {
        values.push_back(-values[i]);
        values.push_back(std::nextafter(values[i], kInf));
        values.push_back(std::nextafter(values[i], -kInf));
    }
    std::mt19937_64 rng(11);
    std::uniform_real_distribution<double> spread(-1e6, 1e6);
    for (int i = 0; i < 100000; ++i) values.push_back(spread(rng));
    for (const double v : values) {
        const double want = std::floor(v);
        const double got = frame::floor_short(v);
        if (std::isnan(want)) {
            EXPECT_TRUE(std::isnan(got)) << v;
        } else {
            EXPECT_EQ(got, want) << std::hexfloat << v;
        }
    }
    EXPECT_FALSE(std::signbit(frame::floor_short(-0.0)));
}

// cell_offset gives the floor and the offset (x - floor(x)) - 0.5 of the two-step reading, bit for bit, on every
// 1021st float (all of them were checked once) and around the places where it changes how it rounds: tiny negative
// coordinates (whose offset rounds to 0.5), zeros, halves, whole numbers, the 2^51 bound, NaN and the infinities.
TEST(CellOffset, EqualsTheTwoStepReading) {
    std::vector<float> values = {0.0f, -0.0f, -0x1p-31f, -0x1p-30f, -0x1p-29f, -1e-45f, 0.5f, -0.5f, 1.0f, -1.0f,
                                 2.5f, -2.5f, 0x1p51f, 1e30f, std::numeric_limits<float>::infinity(),
                                 std::numeric_limits<float>::quiet_NaN()};
    for (std::size_t i = 0, n = values.size(); i < n; ++i) {
        values.push_back(-values[i]);
        values.push_back(std::nextafter(values[i], 1e38f));
        values.push_back(std::nextafter(values[i], -1e38f));
    }
    for (uint64_t bits = 0; bits < (uint64_t{1} << 32); bits += 1021)
        values.push_back(std::bit_cast<float>(static_cast<uint32_t>(bits)));
    int reported = 0;
    for (const float x : values) {
        const double floor = std::floor(static_cast<double>(x));
        const float offset = static_cast<float>(static_cast<double>(x) - floor - 0.5);
        const frame::CellOffset c = frame::cell_offset(x);
        const bool same = testsupport::same_bits(c.offset, offset) &&
                          (c.floor == floor || (std::isnan(c.floor) && std::isnan(floor)));
        if (!same && reported++ < 5)
            ADD_FAILURE() << std::hexfloat << x << ": " << c.floor << ", " << c.offset << " against " << floor
                          << ", " << offset;
    }
    EXPECT_EQ(frame::cell_offset(-0x1p-31f).offset, 0.5f);
}

// Angles of every kind the patterns pass: the range of marble and the weave, wood's wider one, the neighbourhoods
// of multiples of pi/2 (where the reduction cancels), tiny angles and the ends of the inline range.
std::vector<double> angles() {
    std::mt19937_64 rng(20261215);
    std::uniform_real_distribution<double> near(-4.0, 4.0);
    std::uniform_real_distribution<double> wide(-frame::kBoundedSinCosLimit, frame::kBoundedSinCosLimit);
    std::uniform_int_distribution<int> quadrant(-40000, 40000);
    std::uniform_int_distribution<int> ulps(-1 << 20, 1 << 20);
    std::uniform_real_distribution<double> exponent(-80.0, 0.0);
    std::vector<double> out = {0.0, -0.0, 3.1415926, -3.1415926, std::numbers::pi, -std::numbers::pi,
                               std::numbers::pi / 2, frame::kBoundedSinCosLimit, -frame::kBoundedSinCosLimit};
    for (int i = 0; i < 300000; ++i) {
        out.push_back(near(rng));
        out.push_back(wide(rng));
        const double base = quadrant(rng) * (std::numbers::pi / 2);
        uint64_t b;
        std::memcpy(&b, &base, sizeof b);
        b += static_cast<uint64_t>(static_cast<int64_t>(ulps(rng)));
        double x;
        std::memcpy(&x, &b, sizeof x);
        if (base != 0.0) out.push_back(x);
        out.push_back((i & 1 ? -1.0 : 1.0) * std::exp2(exponent(rng)));
    }
    return out;
}

// Every angle gives an inline sine and cosine (`Form`: bounded_sincos or short_sincos) within half the allowance of
// the C library's (`sin_allowance`, `cos_allowance` of the angle and the inline value).
template <typename Form, typename SinAllowance, typename CosAllowance>
void expect_within_half_the_allowance(const std::vector<double>& xs, Form form, SinAllowance sin_allowance,
                                      CosAllowance cos_allowance) {
    int worst_reported = 0;
    for (const double x : xs) {
        frame::SinCos sc;
        ASSERT_TRUE(form(x, &sc)) << x;
        const double s = library_sin(x), c = library_cos(x);
        const bool within = std::fabs(sc.sin - s) <= 0.5 * sin_allowance(x, sc.sin) &&
                            std::fabs(sc.cos - c) <= 0.5 * cos_allowance(x, sc.cos);
        if (!within && worst_reported++ < 5)
            ADD_FAILURE() << std::hexfloat << "at " << x << ": inline (" << sc.sin << ", " << sc.cos
                          << "), C library (" << s << ", " << c << ")";
    }
}

TEST(BoundedSinCos, WithinHalfTheAllowanceOfTheCLibrary) {
    const auto allowance = [](double, double v) { return frame::sincos_allowance(v); };
    expect_within_half_the_allowance(
        angles(), [](double x, frame::SinCos* sc) { return frame::bounded_sincos(x, sc); }, allowance, allowance);
}

// Exact at 0. The sign of a zero sine is not kept (-0 gives +0), which the allowance leaves to the C library: its
// two ends have opposite signs.
TEST(BoundedSinCos, ExactAtZero) {
    for (const double zero : {0.0, -0.0}) {
        frame::SinCos sc;
        ASSERT_TRUE(frame::bounded_sincos(zero, &sc));
        EXPECT_EQ(sc.sin, 0.0);
        EXPECT_EQ(sc.cos, 1.0);
        EXPECT_FALSE(frame::rounds_alike(-(sc.sin - frame::sincos_allowance(sc.sin)),
                                         -(sc.sin + frame::sincos_allowance(sc.sin))));
    }
}

TEST(BoundedSinCos, LeavesNaNInfiniteAndHugeAnglesToTheCLibrary) {
    for (const double x : {kNaN, kInf, -kInf, std::nextafter(frame::kBoundedSinCosLimit, kInf), -1e300}) {
        frame::SinCos sc{123.0, 456.0};
        EXPECT_FALSE(frame::bounded_sincos(x, &sc)) << x;
        EXPECT_EQ(sc.sin, 123.0);  // untouched
    }
}

// The forms of the series without reduction, each with the limit of its range.
struct ShortForm {
    const char* name;
    double limit;
    bool (*sincos)(double, frame::SinCos*);
};
const ShortForm kShortForms[] = {
    {"half turn", frame::kShortSinCosLimit,
     [](double x, frame::SinCos* sc) { return frame::short_sincos<frame::ShortRange::kHalfTurn>(x, sc); }},
    {"across", frame::kAcrossSinCosLimit,
     [](double x, frame::SinCos* sc) { return frame::short_sincos<frame::ShortRange::kAcross>(x, sc); }},
};

// A form over its whole range up to `limit`: uniform angles, the neighbourhoods of the cosine's zeros at +-pi/2 and
// of the range's ends (+-pi for the half turn, where the terms cancel most; the largest terms for the shorter
// range), tiny angles and the ends.
std::vector<double> short_angles(double limit) {
    std::mt19937_64 rng(20261216);
    std::uniform_real_distribution<double> whole(-limit, limit);
    std::uniform_real_distribution<double> close(-1e-6, 1e-6);
    std::uniform_real_distribution<double> exponent(-80.0, 0.0);
    const double end = std::min(std::numbers::pi, limit);
    std::vector<double> out = {0.0, -0.0, limit, -limit, end, -end, 2.51327408, -2.51327408};
    for (int i = 0; i < 300000; ++i) {
        out.push_back(whole(rng));
        out.push_back((i & 1 ? -1.0 : 1.0) * (std::numbers::pi / 2) + close(rng));
        out.push_back(std::clamp((i & 1 ? -1.0 : 1.0) * end + close(rng), -limit, limit));
        out.push_back((i & 1 ? -1.0 : 1.0) * std::exp2(exponent(rng)));
    }
    return out;
}

TEST(ShortSinCos, WithinHalfTheAllowanceOfTheCLibrary) {
    for (const ShortForm& form : kShortForms) {
        SCOPED_TRACE(form.name);
        expect_within_half_the_allowance(
            short_angles(form.limit), form.sincos, [](double x, double) { return frame::short_sin_allowance(x); },
            [](double, double) { return frame::kShortCosAllowance; });
    }
}

// A zero angle gives the C library's zero sine, sign included, with nothing left to check.
TEST(ShortSinCos, ExactAtZero) {
    for (const ShortForm& form : kShortForms) {
        for (const double zero : {0.0, -0.0}) {
            frame::SinCos sc;
            ASSERT_TRUE(form.sincos(zero, &sc)) << form.name;
            EXPECT_EQ(std::signbit(sc.sin), std::signbit(zero)) << form.name;
            EXPECT_EQ(sc.sin, 0.0) << form.name;
            EXPECT_EQ(sc.cos, 1.0) << form.name;
        }
    }
    EXPECT_EQ(frame::short_sin_allowance(-0.0), 0.0);
}

TEST(ShortSinCos, LeavesNaNInfiniteAndLargerAnglesToTheCaller) {
    for (const ShortForm& form : kShortForms) {
        for (const double x : {kNaN, kInf, -kInf, std::nextafter(form.limit, kInf), -4.0, 1e300}) {
            frame::SinCos sc{123.0, 456.0};
            EXPECT_FALSE(form.sincos(x, &sc)) << form.name << " " << x;
            EXPECT_EQ(sc.sin, 123.0);  // untouched
        }
    }
}

TEST(RoundsAlike, OnlyWhenBothEndsGiveTheSameFloatBits) {
    // A float rounding boundary: halfway between 1 and the next float up.
    const double half_step = 1.0 + 0x1p-24;
    struct Case {
        const char* what;
        double lo, hi;
        bool alike;
    } cases[] = {
        {"one value", 0.1, 0.1, true},
        {"inside one float's interval", 1.0 + 0x1p-30, 1.0 + 0x1p-26, true},
        {"across the boundary", half_step - 0x1p-40, half_step + 0x1p-40, false},
        {"ends on the boundary, ties to even", 1.0, half_step, true},
        {"+0 and -0 differ", -1e-60, 1e-60, false},
        {"NaN", kNaN, kNaN, false},
        {"both overflow to infinity", 1e300, 1e301, true},
    };
    for (const Case& c : cases) EXPECT_EQ(frame::rounds_alike(c.lo, c.hi), c.alike) << c.what;
}

// Marble's and wood's profile equals the plain reading with the C library on every angle above, on NaN and
// infinities, past the inline range, and where the allowance meets a float boundary: near the zeros of the sine
// and of cos + 1 (the band's centre and the vein's) and on angles whose value or slope lies next to a float rounding
// boundary, which the inline reading must leave to the C library. Both readings: the one that reduces any angle
// (wood) and the one for angles within half a turn (marble), which takes the others past its range to the C library.
template <bool kWithinHalfTurn>
void expect_raised_cosine_gives_the_plain_readings_bits() {
    std::vector<double> all = angles();
    for (const double x : {kNaN, -kNaN, kInf, -kInf, 1e6, -3e10, 1e-300, -1e-300, 5e-324})
        all.push_back(x);
    for (const double d : {1e-3, 1e-6, 1e-9, 1e-12, 0x1p-30, 0x1p-52}) {
        for (const double x : {std::numbers::pi - d, -std::numbers::pi + d, d, -d}) all.push_back(x);
    }
    int ambiguous = 0;
    for (float f = 0.01f; f < 1.0f; f += 0.0371f) {
        // Halfway between f and the next float up: a rounding boundary.
        const double m = static_cast<double>(f) + std::ldexp(1.0, std::ilogb(f) - 24);
        for (const double x : {std::acos(2.0 * m - 1.0), std::asin(m), -std::asin(m)}) {
            all.push_back(x);
            frame::SinCos sc;
            ASSERT_TRUE(kWithinHalfTurn ? frame::short_sincos(x, &sc) : frame::bounded_sincos(x, &sc));
            const double ec = kWithinHalfTurn ? frame::kShortCosAllowance : frame::sincos_allowance(sc.cos);
            const double es = kWithinHalfTurn ? frame::short_sin_allowance(x) : frame::sincos_allowance(sc.sin);
            if (!frame::rounds_alike(((sc.cos - ec) + 1.0) * 0.5, ((sc.cos + ec) + 1.0) * 0.5) ||
                !frame::rounds_alike(-(sc.sin - es), -(sc.sin + es)))
                ++ambiguous;
        }
    }
    EXPECT_GT(ambiguous, 20) << "the angles next to a float boundary should be left to the C library";

    int reported = 0;
    for (const double x : all) {
        const frame::RaisedCosine r = frame::raised_cosine<kWithinHalfTurn>(x);
        const float value = static_cast<float>((library_cos(x) + 1.0) * 0.5);
        const float slope = static_cast<float>(-library_sin(x));
        if ((!same_bits(r.value, value) || !same_bits(r.slope, slope)) && reported++ < 5)
            ADD_FAILURE() << std::hexfloat << "at " << x << ": " << same_bits(r.value, value).message() << "; "
                          << same_bits(r.slope, slope).message();
    }
}

TEST(RaisedCosine, GivesThePlainReadingsBits) { expect_raised_cosine_gives_the_plain_readings_bits<false>(); }

TEST(RaisedCosine, WithinHalfATurnGivesThePlainReadingsBits) {
    expect_raised_cosine_gives_the_plain_readings_bits<true>();
}

}  // namespace
