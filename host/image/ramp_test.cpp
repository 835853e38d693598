// Colour ramps: stops interpolated in linear light, their text form and its errors, and the RGB channels they put
// in PNG and OpenEXR images.
#include "host/image/ramp.h"

#include <gtest/gtest.h>

#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfInputFile.h>
#include <ImfStdIO.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "host/image/image_io.h"
#include "tests/support/image_files.h"

namespace {

using texhost::Ramp;

// Rounds an sRGB component to the 8-bit number the cases are written in, as stop_text does.
unsigned byte_of(double c) { return static_cast<unsigned>(std::lround(c * 255.0)); }

// Stop interpolation: the sRGB colour (as 8-bit numbers) at a fraction of the value range.
TEST(Ramp, InterpolatesStopsInLinearLight) {
    struct Case {
        const char* ramp;
        double f;
        unsigned r, g, b;
        const char* why;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Worked through the transfer functions. #808080 to white at 0.75 mixes linear 0.216 and 1 to
    // 0.608, which encodes to about 0.8025, i.e. byte 205 = 0xcd. In the hard step at 0.5,
    // upper_bound picks the stop at 1, so the blue stop at 0.5 is mixed with t = 0.
    const Case cases[] = {
        {"0:#000000,1:#ffffff", 0.0, 0, 0, 0, "first stop"},
        {"0:#000000,1:#ffffff", 1.0, 255, 255, 255, "last stop"},
        {"0:#000000,1:#ffffff", 0.5, 188, 188, 188, "half the light, not the sRGB number 128"},
        {"0:#ff0000,1:#00ff00", 0.5, 188, 188, 0, "red to green through yellow, not dark olive"},
        {"0.25:#204060,0.75:#ffffff", 0.1, 0x20, 0x40, 0x60, "below the first stop: its colour"},
        {"0.25:#204060,0.75:#ffffff", 1.7, 255, 255, 255, "above the last stop: its colour"},
        {"0.25:#204060,0.75:#ffffff", -3.0, 0x20, 0x40, 0x60, "below zero"},
        {"0:#000000,0.5:#ff0000,0.5:#0000ff,1:#000000", 0.5, 0, 0, 255, "a hard step takes the later colour"},
        {"0:#000000,0.5:#ff0000,0.5:#0000ff,1:#000000", 0.4999, 255, 0, 0, "just below the step"},
        {"0:#000000,0.5:#808080,1:#ffffff", 0.75, 0xcd, 0xcd, 0xcd, "between the second and third stop"},
        {" 0 : 102030 , 1 : #FFFFFF ", 0.0, 0x10, 0x20, 0x30, "blanks, no '#', upper-case hex"},
        {"0:#336699,1:#000000", nan, 0x33, 0x66, 0x99, "NaN takes the colour at 0"},
        {"GREY", 0.5, 188, 188, 188, "a named ramp, any case"},
    };
    for (const Case& c : cases) {
        // Each case parses its ramp afresh, and the failure message names the ramp, the fraction
        // and the reason.
        const texhost::Rgb rgb = Ramp::parse(c.ramp).srgb(c.f);
        EXPECT_EQ(byte_of(rgb[0]), c.r) << c.ramp << " at " << c.f << ": " << c.why;
        EXPECT_EQ(byte_of(rgb[1]), c.g) << c.ramp << " at " << c.f << ": " << c.why;
        EXPECT_EQ(byte_of(rgb[2]), c.b) << c.ramp << " at " << c.f << ": " << c.why;
    }
}

TEST(Ramp, TextReadsBackToTheSameRampAndNamedRampsParse) {
    // The blanks after the commas are dropped from text(), so the second parse sees the canonical
    // form.
    const Ramp custom = Ramp::parse("0:#102030, 0.3:#ffeedd,1:#000000");
    EXPECT_EQ(custom.text(), "0:#102030,0.3:#ffeedd,1:#000000");
    const Ramp again = Ramp::parse(custom.text());
    ASSERT_EQ(again.stops().size(), 3u);
    // Exact equality holds because positions and colours both read back bit for bit through
    // to_chars and the /255 hex form.
    for (double f : {0.0, 0.1, 0.3, 0.65, 1.0}) EXPECT_EQ(again.srgb(f), custom.srgb(f)) << f;
    for (const texhost::NamedRamp& named : texhost::named_ramps()) {
        // Every named ramp must parse, keep its name as text() and have at least two stops.
        const Ramp r = Ramp::parse(named.name);
        EXPECT_EQ(r.text(), named.name);
        EXPECT_GE(r.stops().size(), 2u) << named.name;
    }
}

TEST(Ramp, BadTextIsOneClearError) {
    struct Case {
        const char* text;
        const char* message;  // part of the error
    };
    // "rainbow" and "" have no ':'. "0:#000000" has one stop. "nan" is parsed but rejected as not
    // finite. ",," leaves an empty part.
    const Case cases[] = {
        {"rainbow", "unknown ramp 'rainbow'"},
        {"", "unknown ramp ''"},
        {"0:#000000", "at least two stops"},
        {"0:#000000,1:#fffff", "bad ramp stop '1:#fffff'"},
        {"0:#000000,x:#ffffff", "bad ramp stop 'x:#ffffff'"},
        {"0:#000000,1:#gggggg", "bad ramp stop"},
        {"0:#000000,1.5:#ffffff", "outside 0 to 1"},
        {"0:#000000,nan:#ffffff", "bad ramp stop"},
        {"0.5:#000000,0.2:#ffffff", "go back"},
        {"0:#000000,,1:#ffffff", "bad ramp stop ''"},
    };
    for (const Case& c : cases) {
        try {
            Ramp::parse(c.text);
            // Reached only when parse returned instead of throwing.
            ADD_FAILURE() << "no error for '" << c.text << "'";
        } catch (const texhost::RampError& e) {
            // Only a part of the message is checked, so the wording around it can change.
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

// The ramp's colour in 8- and 16-bit RGB PNGs, after the value range: each pixel is round(c * full) of the sRGB
// colour of its value's fraction of the range.
TEST(RampImages, PngIsRgbAtEitherDepthAfterTheValueRange) {
    // With lo 0 and hi 2 the fractions are -0.5, 0, 0.25, 0.5, 1 and 1.5. The two outside values
    // take the end colours.
    const float values[] = {-1.0f, 0.0f, 0.5f, 1.0f, 2.0f, 3.0f};
    texhost::ValueEncoding e;
    e.lo = 0.0;
    e.hi = 2.0;
    e.ramp = Ramp::parse("0:#000000,0.5:#ff8000,1:#ffffff");
    for (const int depth : {8, 16}) {
        e.bit_depth = depth;
        const testsupport::PngImage png = testsupport::decode_png(texhost::encode_value_png(values, 3, 2, e));
        EXPECT_EQ(png.channels, 3);
        EXPECT_EQ(png.bit_depth, depth);
        ASSERT_EQ(png.samples.size(), 18u);
        const double full = depth == 8 ? 255.0 : 65535.0;
        for (std::size_t k = 0; k < 6; ++k) {
            // The expected sample is the ramp's sRGB colour at the pixel's fraction, rounded to
            // the full scale of the depth.
            const texhost::Rgb c = e.ramp->srgb((static_cast<double>(values[k]) - e.lo) / (e.hi - e.lo));
            for (std::size_t ch = 0; ch < 3; ++ch)
                EXPECT_EQ(png.samples[3 * k + ch], static_cast<unsigned>(std::lround(c[ch] * full)))
                    << "depth " << depth << " pixel " << k << " channel " << ch;
        }
        // Fixed points: the range's ends (values 0 and 2) and the middle stop (value 1, #ff8000).
        EXPECT_EQ(png.samples[3], 0u);
        // Pixel 3 has value 1, which is fraction 0.5, the #ff8000 stop; its red is full.
        EXPECT_EQ(png.samples[9], static_cast<unsigned>(full));
        // 0x80 is 128/255, which at 16 bits is 128 * 257 = 32896 = 0x8080.
        EXPECT_EQ(png.samples[10], depth == 8 ? 0x80u : 0x8080u);
        EXPECT_EQ(png.samples[11], 0u);
        // Pixel 4 has value 2, which is fraction 1 and white.
        EXPECT_EQ(png.samples[12], static_cast<unsigned>(full));
    }
}

// OpenEXR with a ramp: "Y" keeps the value as returned, "R", "G", "B" the linear colour, and the normals stay.
TEST(RampImages, ExrHasLinearRgbBesideTheValueAndTheNormal) {
    // The expected colours below use each value itself as the fraction, so this test depends on
    // the default lo and hi of ValueEncoding leaving values unchanged.
    const float values[] = {0.0f, 0.25f, 0.5f, 7.0f};
    const Float3 normals[] = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}};
    texhost::ValueEncoding e;
    e.ramp = Ramp::parse("0:#000000,1:#ff8040");
    const texhost::Bytes bytes = texhost::encode_exr(values, normals, 2, 2, &e);
    // The encoded bytes are read back from memory through Imf::StdISStream, without a file.
    std::istringstream stream(std::string(bytes.begin(), bytes.end()));
    Imf::StdISStream in;
    in.str(stream.str());
    Imf::InputFile file(in);
    std::map<std::string, int> channels;
    for (auto it = file.header().channels().begin(); it != file.header().channels().end(); ++it) channels[it.name()] = 1;
    // Seven channels: Y, the three colour channels and the three normal channels.
    EXPECT_EQ(channels.size(), 7u);
    for (const char* name : {"Y", "R", "G", "B", "N.X", "N.Y", "N.Z"}) EXPECT_TRUE(channels.count(name)) << name;
    std::map<std::string, std::vector<float>> data;
    Imf::FrameBuffer frame;
    // Each channel is read into its own float vector: x stride one float, y stride two floats for
    // the 2-pixel rows.
    for (const auto& [name, unused] : channels) {
        data[name].resize(4);
        frame.insert(name, Imf::Slice(Imf::FLOAT, reinterpret_cast<char*>(data[name].data()), sizeof(float),
                                      2 * sizeof(float)));
    }
    file.setFrameBuffer(frame);
    // Reads rows 0 and 1, the whole 2x2 image.
    file.readPixels(0, 1);
    for (std::size_t k = 0; k < 4; ++k) {
        EXPECT_EQ(data["Y"][k], values[k]);
        EXPECT_EQ(data["N.Y"][k], normals[k].y);
        const texhost::Rgb c = e.ramp->linear(values[k]);
        EXPECT_EQ(data["R"][k], static_cast<float>(c[0]));
        EXPECT_EQ(data["G"][k], static_cast<float>(c[1]));
        EXPECT_EQ(data["B"][k], static_cast<float>(c[2]));
    }
    // Value 7 lies past the last stop #ff8040, whose red decodes to linear 1.
    EXPECT_EQ(data["R"][3], 1.0f) << "a value beyond the range takes the last colour";
    // Value 0.5 lies halfway to the last stop, so green is half the linear value of 0x80.
    EXPECT_FLOAT_EQ(data["G"][2], static_cast<float>(0.5 * texhost::srgb_to_linear(0x80 / 255.0)));
    // Without a ramp, no colour channels.
    const texhost::Bytes grey = texhost::encode_exr(values, nullptr, 2, 2);
    Imf::StdISStream grey_in;
    grey_in.str(std::string(grey.begin(), grey.end()));
    Imf::InputFile grey_file(grey_in);
    EXPECT_EQ(grey_file.header().channels().findChannel("R"), nullptr);
    EXPECT_NE(grey_file.header().channels().findChannel("Y"), nullptr);
}

}  // namespace
