// The PNG stream, read back with libpng: every sample of grey and RGB images at 8 and 16 bits, rows handed over in
// uneven batches, on one thread and on several, across many deflate blocks; and the formats and endings it
// refuses.
#include "host/image/png_stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <ostream>
#include <string>
#include <vector>

#include "host/image/image_error.h"
#include "tests/support/image_files.h"

namespace {

using texhost::Bytes;
using texhost::PngFormat;

// Samples for a format, as PngStream takes them (big-endian 16-bit): half the rows noise, which deflate cannot
// shorten, half a repeating ramp, whose matches reach back across the blocks into the dictionary before them.
std::vector<unsigned> samples_for(const PngFormat& f, unsigned seed) {
    std::mt19937 rng(seed);
    const unsigned max = f.bit_depth == 16 ? 65535u : 255u;
    std::vector<unsigned> s(static_cast<std::size_t>(f.width) * static_cast<std::size_t>(f.height) *
                            static_cast<std::size_t>(f.channels));
    for (std::size_t i = 0; i < s.size(); ++i) {
        const std::size_t row = i / (static_cast<std::size_t>(f.width) * static_cast<std::size_t>(f.channels));
        s[i] = row % 2 == 0 ? static_cast<unsigned>(rng() % (max + 1)) : static_cast<unsigned>((i * 7) % (max + 1));
    }
    return s;
}

Bytes packed(const PngFormat& f, const std::vector<unsigned>& samples) {
    Bytes bytes;
    for (unsigned v : samples) {
        if (f.bit_depth == 16) bytes.push_back(static_cast<unsigned char>(v >> 8));
        bytes.push_back(static_cast<unsigned char>(v & 0xff));
    }
    return bytes;
}

// Encodes `samples` in batches of 1, 2, 3 ... rows.
Bytes encode(const PngFormat& f, const std::vector<unsigned>& samples, int threads) {
    const Bytes rows = packed(f, samples);
    Bytes out;
    texhost::MemorySink sink(out);
    texhost::PngStream png(sink, f, threads);
    EXPECT_EQ(png.row_bytes(), static_cast<std::size_t>(f.width * f.channels * f.bit_depth / 8));
    int done = 0;
    for (int batch = 1; done < f.height; ++batch) {
        const int count = std::min(batch, f.height - done);
        png.write_rows(rows.data() + static_cast<std::size_t>(done) * png.row_bytes(), count);
        done += count;
    }
    png.finish();
    return out;
}

struct Case {
    PngFormat format;
    int threads;
};

// How GoogleTest prints a case (and CTest names it): its size, channels, depth and threads.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.format.width << "x" << c.format.height << " " << c.format.channels << "ch " << c.format.bit_depth
        << "-bit, " << c.threads << " threads";
}

std::string case_name(const ::testing::TestParamInfo<Case>& info) {
    const PngFormat& f = info.param.format;
    return std::to_string(f.width) + "x" + std::to_string(f.height) + (f.channels == 1 ? "_grey" : "_rgb") +
           std::to_string(f.bit_depth) + "_threads" + std::to_string(info.param.threads);
}

class PngStreamRoundTrip : public ::testing::TestWithParam<Case> {};

TEST_P(PngStreamRoundTrip, LibpngReadsBackEverySample) {
    const Case& c = GetParam();
    const std::vector<unsigned> samples = samples_for(c.format, 17);
    const testsupport::PngImage png = testsupport::decode_png(encode(c.format, samples, c.threads));
    ASSERT_EQ(png.width, c.format.width);
    ASSERT_EQ(png.height, c.format.height);
    ASSERT_EQ(png.channels, c.format.channels);
    ASSERT_EQ(png.bit_depth, c.format.bit_depth);
    ASSERT_EQ(png.samples.size(), samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i) ASSERT_EQ(png.samples[i], samples[i]) << "sample " << i;
}

// 700 x 500 RGB at 16 bits is about 2 MiB of filtered rows: several deflate blocks.
INSTANTIATE_TEST_SUITE_P(Formats, PngStreamRoundTrip,
                         ::testing::Values(Case{{37, 29, 1, 8}, 1}, Case{{37, 29, 1, 16}, 3}, Case{{37, 29, 3, 8}, 2},
                                           Case{{1, 1, 1, 8}, 1}, Case{{1, 300, 3, 16}, 4},
                                           Case{{700, 500, 3, 16}, 1}, Case{{700, 500, 3, 16}, 6},
                                           Case{{1500, 400, 1, 8}, 5}),
                         case_name);

TEST(PngStream, ARenderWithRowsMissingIsRefusedAtTheEnd) {
    const PngFormat f{8, 8, 1, 8};
    Bytes out;
    texhost::MemorySink sink(out);
    texhost::PngStream png(sink, f, 2);
    const Bytes rows(png.row_bytes() * 7, 0x55);
    png.write_rows(rows.data(), 7);
    EXPECT_THROW(png.finish(), texhost::ImageError);
}

TEST(PngStream, FormatsPngCannotHoldAreRefused) {
    for (const PngFormat& f : {PngFormat{0, 4, 1, 8}, PngFormat{4, 0, 1, 8}, PngFormat{4, 4, 2, 8},
                               PngFormat{4, 4, 1, 4}, PngFormat{4, 4, 3, 32}}) {
        Bytes out;
        texhost::MemorySink sink(out);
        EXPECT_THROW(texhost::PngStream(sink, f, 1), texhost::ImageError)
            << f.width << "x" << f.height << ", " << f.channels << " channels, " << f.bit_depth << " bits";
    }
}

}  // namespace
