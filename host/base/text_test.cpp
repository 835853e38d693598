// The host's text module: what it reads as a number or a size, how it writes numbers, and what it makes of
// untrusted text (terminal lines, messages, HTML, shell words, JSON).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "host/base/json.h"
#include "host/base/text.h"

namespace {

TEST(Text, ReadsWholeNumbersOnly) {
    // Around the int limit, overflow is refused rather than wrapped: 2147483647 parses, one more
    // is nullopt. "2.5" and "0x10" fail because from_chars stops at the '.' or the 'x' before
    // reaching the end.
    const std::pair<const char*, std::optional<int>> ints[] = {
        {"42", 42}, {" +7 ", 7}, {"-3", -3}, {"2147483647", 2147483647}, {"2147483648", std::nullopt},
        {"", std::nullopt}, {"+", std::nullopt}, {"4x", std::nullopt}, {"2.5", std::nullopt}, {"0x10", std::nullopt},
        {"1 2", std::nullopt}, {"++1", std::nullopt}, {"+-1", std::nullopt},
    };
    // Streaming the text into the failure message makes a failing row name itself.
    for (const auto& [text, expected] : ints) EXPECT_EQ(texhost::parse_int(text), expected) << text;

    // "inf" and "nan" do parse as doubles but are not finite, and "1e999" is out of range; all
    // must come back nullopt. "1,5" checks that a comma is not taken as a decimal point.
    const std::pair<const char*, std::optional<double>> doubles[] = {
        {"0.5", 0.5}, {" -1e3 ", -1000.0}, {"+2", 2.0}, {"inf", std::nullopt}, {"nan", std::nullopt},
        {"1e999", std::nullopt}, {"", std::nullopt}, {"1,5", std::nullopt}, {"+-0.5", std::nullopt},
    };
    for (const auto& [text, expected] : doubles) EXPECT_EQ(texhost::parse_double(text), expected) << text;
}

TEST(Text, ReadsSizesAsWxHOrOneNumber) {
    struct Case {
        const char* text;
        bool ok;
        int width, height;
    };
    // "99999999999" fails because the single number, used for both sides, does not fit in an int.
    const Case cases[] = {
        {"512x256", true, 512, 256}, {"64", true, 64, 64}, {"8X4", true, 8, 4}, {" 3 x 2 ", true, 3, 2},
        {"0x5", true, 0, 5},  // the form is right; the caller bounds the sides
        {"64x", false, 0, 0}, {"x64", false, 0, 0}, {"64x64x2", false, 0, 0}, {"abc", false, 0, 0}, {"", false, 0, 0},
        {"99999999999", false, 0, 0},
    };
    for (const Case& c : cases) {
        const std::optional<texhost::SizeText> size = texhost::parse_size_text(c.text);
        // ASSERT ends the test on a mismatch, so size-> is never reached on an empty optional.
        ASSERT_EQ(size.has_value(), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(size->width, c.width) << c.text;
            EXPECT_EQ(size->height, c.height) << c.text;
        }
    }
}

TEST(Text, WritesNumbersAsTheShortestExactText) {
    EXPECT_EQ(texhost::number_text(0.1f), "0.1");
    EXPECT_EQ(texhost::number_text(0.1), "0.1");
    EXPECT_EQ(texhost::number_text(2.0f), "2");
    // When the exponent form is shorter, to_chars picks it, and it writes at least two exponent
    // digits.
    EXPECT_EQ(texhost::number_text(1e-7f), "1e-07");
    EXPECT_EQ(texhost::number_text(std::numeric_limits<float>::quiet_NaN()), "nan");
    EXPECT_EQ(texhost::number_text(-std::numeric_limits<double>::infinity()), "-inf");
}

TEST(Text, MakesUntrustedTextSafeWhereItIsShown) {
    // The escape byte becomes '?' but its "[31m" tail stays. The two UTF-8 bytes survive because
    // only bytes below 0x20 and the byte 0x7F are replaced.
    EXPECT_EQ(texhost::printable("a\nb\x1b[31m\x7f\xc3\xa9"), "a?b?[31m?\xc3\xa9");
    EXPECT_EQ(texhost::echo("x\ny", 64), "x\\x0ay");
    // The length-5 constructor keeps the embedded NUL, where a C string would end; echo must show
    // it as \x00.
    EXPECT_EQ(texhost::echo(std::string("a\0b\x1b[", 5), 64), "a\\x00b\\x1b[");
    // 70 bytes with a limit of 64 give the first 64 bytes plus "...".
    EXPECT_EQ(texhost::echo(std::string(70, 'a'), 64), std::string(64, 'a') + "...");
    // The tab inside the path becomes '?' between the quotes.
    EXPECT_EQ(texhost::quoted(std::filesystem::path("dir/a\tb.png")), "'dir/a?b.png'");
    EXPECT_EQ(texhost::quoted_name("Noise\rDepth"), "\"Noise?Depth\"");
    EXPECT_EQ(texhost::html_escape("<a href=\"x\">'&'</a>"), "&lt;a href=&quot;x&quot;&gt;&#39;&amp;&#39;&lt;/a&gt;");
    EXPECT_EQ(texhost::shell_quote("plugins/masontex.so"), "plugins/masontex.so");
    EXPECT_EQ(texhost::shell_quote("Space width=0.1"), "'Space width=0.1'");
    // The quote inside the word is closed, escaped and reopened.
    EXPECT_EQ(texhost::shell_quote("it's"), "'it'\\''s'");
    EXPECT_EQ(texhost::shell_quote(""), "''");
    EXPECT_TRUE(texhost::iequals("LocalHost", "localhost"));
    // The trailing dot makes the sizes differ, which fails before any character is compared.
    EXPECT_FALSE(texhost::iequals("localhost.", "localhost"));
}

TEST(Json, WritesFloatsShortestAndInvalidTextAsReplacementCharacters) {
    // 3e38f is a whole number above 2^53, so it takes json_number's to_chars path rather than the
    // integer path. Infinity and NaN must be written as null. The name mixes valid UTF-8, lone bad
    // bytes, a cut three-byte sequence, quotes and control characters.
    const texhost::Json j = {{"a", texhost::json_number(0.45f)},
                             {"b", texhost::json_number(2.0f)},
                             {"c", texhost::json_number(-1e-7f)},
                             {"d", texhost::json_number(std::numeric_limits<float>::infinity())},
                             {"e", texhost::json_number(std::nanf(""))},
                             {"f", texhost::json_number(3e38f)},
                             {"name", "ok \xc3\xa9, bad \xe9\xff, cut \xe2\x82, \"quoted\"\n\x01"}};
    EXPECT_EQ(texhost::json_text(j),
              "{\n  \"a\": 0.45,\n  \"b\": 2,\n  \"c\": -1e-07,\n  \"d\": null,\n  \"e\": null,\n  \"f\": 3e+38,\n"
              "  \"name\": \"ok \xc3\xa9, bad \xef\xbf\xbd\xef\xbf\xbd, cut \xef\xbf\xbd, \\\"quoted\\\"\\n\\u0001\"\n}\n");
    // Each float reads back as the same float.
    const nlohmann::json back = nlohmann::json::parse(texhost::json_text(j));
    // Equality after reading back as double and narrowing shows that the written text lands on the
    // same float, not merely a close one.
    EXPECT_EQ(back["a"].get<float>(), 0.45f);
    EXPECT_EQ(back["f"].get<float>(), 3e38f);
    // The error body goes through the same writer as every other document, including the trailing
    // line feed.
    EXPECT_EQ(texhost::json_text(texhost::json_error("no")), "{\n  \"error\": \"no\"\n}\n");
}

}  // namespace
