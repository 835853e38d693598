// The OpenEXR stream, read back with OpenEXR: every float of one- and three-channel images under each lossless
// compression, as 32-bit floats and as halves, rows handed over in uneven batches on one thread and on several; a
// file written through the staged sink; and the endings it refuses.
#include "host/image/exr_stream.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <Imath/half.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <ostream>
#include <string>
#include <vector>

#include "host/image/image_error.h"
#include "host/image/image_io.h"
#include "tests/support/image_files.h"
#include "tests/support/test_files.h"

namespace {

namespace fs = std::filesystem;
using texhost::ExrCompression;
using texhost::ExrFormat;

// A fresh, empty folder for one test.
fs::path scratch(const std::string& name) { return testsupport::scratch_dir("exr_stream_test_" + name); }

// Pixels with the values an encoder must carry exactly: noise over a wide range, signed zeros, denormals, the
// extremes of float and infinities, and runs of one value (which the run-length and ZIP coders shorten).
std::vector<float> pixels_for(const ExrFormat& f) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> wide(-1e6f, 1e6f);
    const float specials[] = {0.0f, -0.0f, std::numeric_limits<float>::denorm_min(), std::numeric_limits<float>::max(),
                              -std::numeric_limits<float>::infinity(), 1.0f};
    std::vector<float> p(static_cast<std::size_t>(f.width) * static_cast<std::size_t>(f.height) * f.channels.size());
    for (std::size_t i = 0; i < p.size(); ++i) {
        if (i % 97 < 6) p[i] = specials[i % 97];
        else if ((i / 50) % 3 == 0) p[i] = 0.25f;
        else p[i] = wide(rng);
    }
    return p;
}

// Writes `pixels` in batches of 1, 2, 3 ... rows to `file` through the staged sink and puts the file in place.
void write(const fs::path& file, const ExrFormat& f, const std::vector<float>& pixels, int threads) {
    texhost::StagedSink sink(file);
    texhost::ExrStream exr(sink, f, threads);
    const std::size_t row = static_cast<std::size_t>(f.width) * f.channels.size();
    int done = 0;
    for (int batch = 1; done < f.height; ++batch) {
        const int count = std::min(batch, f.height - done);
        exr.write_rows(pixels.data() + static_cast<std::size_t>(done) * row, count);
        done += count;
    }
    exr.finish();
    texhost::StagedFile staged = sink.release();
    texhost::commit_files({&staged});
}

float stored(float v, bool half) { return half ? static_cast<float>(Imath::half(v)) : v; }

struct Case {
    std::vector<std::string> channels;
    ExrCompression compression;
    bool half;
    int threads;
};

// How GoogleTest prints a case (and CTest names it): channels, compression, sample type and threads.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.channels.size() << " channels " << texhost::to_string(c.compression) << (c.half ? " half" : " float")
        << ", " << c.threads << " threads";
}

std::string case_name(const ::testing::TestParamInfo<Case>& info) {
    const Case& c = info.param;
    return std::to_string(c.channels.size()) + "_channels_" + std::string(texhost::to_string(c.compression)) +
           (c.half ? "_half" : "_float") + "_threads" + std::to_string(c.threads);
}

class ExrStreamRoundTrip : public ::testing::TestWithParam<Case> {};

TEST_P(ExrStreamRoundTrip, OpenExrReadsBackEveryFloat) {
    const Case& c = GetParam();
    const ExrFormat f{.width = 53, .height = 150, .channels = c.channels, .half = c.half, .compression = c.compression};
    const std::vector<float> pixels = pixels_for(f);
    const fs::path file = scratch("round_trip") / "image.exr";
    write(file, f, pixels, c.threads);
    const testsupport::ExrImage exr = testsupport::read_exr(file);
    ASSERT_EQ(exr.width, f.width);
    ASSERT_EQ(exr.height, f.height);
    ASSERT_EQ(exr.channels, std::set<std::string>(c.channels.begin(), c.channels.end()));
    for (int y = 0; y < f.height; ++y)
        for (int x = 0; x < f.width; ++x)
            for (std::size_t ch = 0; ch < c.channels.size(); ++ch) {
                const float want = stored(pixels[(static_cast<std::size_t>(y) * f.width + x) * c.channels.size() + ch], c.half);
                const float got = exr.at(c.channels[ch], x, y);
                ASSERT_EQ(std::bit_cast<std::uint32_t>(got), std::bit_cast<std::uint32_t>(want))
                    << c.channels[ch] << " at " << x << "," << y << ": " << got << " for " << want;
            }
}

INSTANTIATE_TEST_SUITE_P(
    Compressions, ExrStreamRoundTrip,
    ::testing::Values(Case{{"V"}, ExrCompression::None, false, 1}, Case{{"V"}, ExrCompression::Zip, false, 4},
                      Case{{"V"}, ExrCompression::Zips, true, 2}, Case{{"R", "G", "B"}, ExrCompression::Rle, false, 3},
                      Case{{"R", "G", "B"}, ExrCompression::Piz, false, 1},
                      Case{{"R", "G", "B"}, ExrCompression::Piz, true, 5},
                      Case{{"V", "N.X", "N.Y", "N.Z"}, ExrCompression::Zip, false, 8}),
    case_name);

TEST(ExrStream, RowsMissingAtTheEndAreRefusedAndTheTargetKept) {
    const fs::path dir = scratch("missing");
    std::ofstream(dir / "image.exr") << "the previous file";
    {
        texhost::StagedSink sink(dir / "image.exr");
        texhost::ExrStream exr(sink, ExrFormat{.width = 4, .height = 4, .channels = {"V"}}, 1);
        const std::vector<float> rows(4 * 3, 0.5f);
        exr.write_rows(rows.data(), 3);
        EXPECT_THROW(exr.finish(), texhost::ImageError);
    }
    std::ifstream in(dir / "image.exr");
    std::string kept;
    std::getline(in, kept);
    EXPECT_EQ(kept, "the previous file");
}

TEST(ExrStream, CompressionNamesReadBackAsTheyAreWritten) {
    for (const ExrCompression c : {ExrCompression::None, ExrCompression::Rle, ExrCompression::Zips, ExrCompression::Zip,
                                   ExrCompression::Piz, ExrCompression::Pxr24, ExrCompression::B44, ExrCompression::B44a,
                                   ExrCompression::Dwaa, ExrCompression::Dwab}) {
        const std::string name(texhost::to_string(c));
        EXPECT_EQ(texhost::parse_exr_compression(name), c) << name;
        std::string upper = name;
        for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        EXPECT_EQ(texhost::parse_exr_compression(upper), c) << upper;
    }
    EXPECT_THROW(texhost::parse_exr_compression("zip2"), texhost::ImageError);
}

}  // namespace
