// Semantic versions and Base64: the parsers' verdicts and texts, printing, and the version order.
#include <gtest/gtest.h>

#include "common/base64.hpp"
#include "common/semver.hpp"

namespace {

// A text that fails to parse is recorded as a non-fatal failure and replaced by a default SemVer,
// so the calling test runs on. Any later mismatch on the same text follows from that first
// failure.
common::SemVer v(std::string_view text) {
    auto parsed = common::parse_semver(text);
    EXPECT_TRUE(parsed) << text << ": " << (parsed ? "" : parsed.error().text);
    return parsed ? *parsed : common::SemVer{};
}

TEST(SemVer, ParsesAndPrintsBack) {
    // The printed text must equal the input to the byte, so `build.05` keeps its leading zero.
    // Only the first hyphen splits off the pre-release: `1.0.0-a-b--c` has the single identifier
    // `a-b--c`. 18446744073709551615 is 2^64-1, the largest number accepted; the refusal table
    // below holds the next one.
    for (const char* text :
         {"0.2.1", "1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-0.3.7", "1.0.0-x.7.z.92", "1.0.0+20130313144700",
          "1.0.0-beta+exp.sha.5114f85", "1.0.0+build.05", "18446744073709551615.0.0", "1.0.0-a-b--c"}) {
        EXPECT_EQ(common::to_string(v(text)), text);
    }
}

TEST(SemVer, RefusesMalformedTextWithAReason) {
    struct Case {
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"", "empty string, expected a semantic version"},
        {"1.2", "unexpected end of input after minor version number"},
        {"1", "unexpected end of input after major version number"},
        {"1.2.", "unexpected end of input while parsing patch version number"},
        {"01.2.3", "invalid leading zero in major version number"},
        {"1.02.3", "invalid leading zero in minor version number"},
        {"1.2.3-01", "invalid leading zero in pre-release identifier"},
        {"1.2.3-", "unexpected end of input while parsing pre-release"},
        {"1.2.3-a..b", "empty identifier segment in pre-release"},
        {"1.2.3+", "unexpected end of input while parsing build metadata"},
        {"1.2.3+a_b", "unexpected character '_' after patch version number"},
        {"v1.2.3", "unexpected character 'v' while parsing major version number"},
        {" 1.2.3", "unexpected character ' ' while parsing major version number"},
        {"1.2.3 ", "unexpected character ' ' after patch version number"},
        {"1.2.3\n", "unexpected character \\x0a after patch version number"},
        {"18446744073709551616.0.0", "value of major version number exceeds the largest 64-bit unsigned number"},
    };
    // The assertion stops the test at the first text wrongly accepted, because error() may be read
    // only after a failed parse.
    for (const auto& c : cases) {
        auto parsed = common::parse_semver(c.text);
        ASSERT_FALSE(parsed) << c.text;
        EXPECT_EQ(parsed.error().text, c.message) << c.text;
    }
}

TEST(SemVer, OrdersByPrecedenceThenBuildMetadata) {
    // Each version is strictly below the next one.
    const char* ascending[] = {
        "0.2.1-alpha",  "0.2.1-alpha.1", "0.2.1-alpha.beta",
        "0.2.1-beta",   "0.2.1-beta.2",  "0.2.1-beta.11",
        "0.2.1-rc.1",   "0.2.1",         "0.2.1+1",
        "0.2.1+2",      "0.2.1+10",      "0.2.1+10.a",
        "0.2.1+a",      "0.2.1+b",       "0.2.2",
        "0.3.0-beta.1", "0.3.0",         "1.0.0",
        "2.0.0",        "10.0.0",
    };
    // Comparing each version with all later ones, and not only its neighbour, also catches an
    // order that is not transitive. The list puts a plain version below the same one with build
    // metadata, `+2` below `+10` by value, and numeric identifiers below alphabetic ones (`+10.a`
    // below `+a`).
    for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
        for (std::size_t j = i + 1; j < std::size(ascending); ++j) {
            EXPECT_LT(v(ascending[i]), v(ascending[j])) << ascending[i] << " < " << ascending[j];
            EXPECT_GT(v(ascending[j]), v(ascending[i]));
        }
    }
    EXPECT_EQ(v("1.0.0+build.5"), v("1.0.0+build.5"));
    // Numeric build identifiers compare by value; the spelling only breaks the tie.
    EXPECT_LT(v("1.0.0+9"), v("1.0.0+010"));
    // Both identifiers have the value 1, yet the versions differ: equality has to agree with the
    // order, which separates them by spelling.
    EXPECT_NE(v("1.0.0+01"), v("1.0.0+1"));
    // Both numbers exceed 2^64-1, so pre-release identifiers cannot be compared as 64-bit
    // integers, nor refused for size as the three version numbers are. Plain text comparison would
    // also fail here, since `1` sorts before `9`.
    EXPECT_LT(v("1.0.0-99999999999999999999"), v("1.0.0-100000000000000000000"));
}

TEST(Base64, RoundTripsEveryTailLength) {
    std::string bytes;
    // The string starts empty and grows by one byte at the end of each pass, so lengths 0 to 299
    // are encoded and each remainder modulo 3 comes up a hundred times.
    for (int i = 0; i < 300; ++i) {
        const std::string encoded = common::base64_encode(bytes);
        EXPECT_EQ(encoded.size() % 4, 0u);
        auto decoded = common::base64_decode(encoded);
        ASSERT_TRUE(decoded) << decoded.error().text;
        EXPECT_EQ(std::string(decoded->begin(), decoded->end()), bytes);
        // 37 is odd, so the low eight bits of i * 37 + 11 run through all 256 byte values before
        // repeating, zero and those above 127 included.
        bytes.push_back(static_cast<char>(i * 37 + 11));
    }
    // Fixed texts catch what a round trip cannot: an encoder and a decoder that share the same
    // wrong alphabet. Six, five and four bytes give no, one and two padding signs.
    EXPECT_EQ(common::base64_encode(std::string_view("foobar")), "Zm9vYmFy");
    EXPECT_EQ(common::base64_encode(std::string_view("fooba")), "Zm9vYmE=");
    EXPECT_EQ(common::base64_encode(std::string_view("foob")), "Zm9vYg==");
}

TEST(Base64, NamesTheFirstFault) {
    struct Case {
        std::string text;
        const char* message;
    };
    // Symbols are reported as decimal byte values. One symbol left over after whole groups of four
    // holds six bits, less than a byte, so `Zm9vY` is a length fault and not a padding fault. In
    // `Zm9vYh==` the last symbol `h` is 33, binary 100001; only its top two bits belong to the
    // byte, and the other four must be zero, as in `g` (32). In `Zm9vYmF=` the two lowest bits of
    // `F` (5) must be zero, as in `E` (4).
    const Case cases[] = {
        {"Zm9v!mFy", "Invalid symbol 33, offset 4."},
        {"Zm9v YmFy", "Invalid symbol 32, offset 4."},
        {"Zm9vYmFy\n", "Invalid symbol 10, offset 8."},
        {"Zm9-YmFy", "Invalid symbol 45, offset 3."},   // the URL-safe alphabet is not ours
        {"Zm=vYmFy", "Invalid symbol 118, offset 3."},  // symbols after padding
        {"Zm9vY", "Invalid input length: 5"},
        {"Zm9vY===", "Invalid input length: 8"},
        {"Zm9vYg", "Invalid padding"},
        {"Zm9vYg=", "Invalid padding"},
        {"Zm9vYmE", "Invalid padding"},
        {"Zm9vYmE==", "Invalid padding"},
        {"Zm9vYmFy=", "Invalid padding"},
        {"Zm9vYh==", "Invalid last symbol 104, offset 5."},
        {"Zm9vYmF=", "Invalid last symbol 70, offset 6."},
    };
    for (const auto& c : cases) {
        auto decoded = common::base64_decode(c.text);
        ASSERT_FALSE(decoded) << c.text;
        EXPECT_EQ(decoded.error().text, c.message) << c.text;
    }
    // Empty text is a success with no bytes, not a length fault.
    auto empty = common::base64_decode("");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
}

}  // namespace
