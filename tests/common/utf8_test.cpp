// UTF-8: the sequences the decoder must refuse, and how many replacement characters ill-formed input
// turns into (one per maximal ill-formed part, never one per byte nor one for the whole run).
#include <gtest/gtest.h>

#include "common/utf8.hpp"

namespace {

TEST(Utf8, RefusesEveryIllFormedSequence) {
    const struct {
        const char* name;
        std::string_view bytes;
    } rejects[] = {
        {"lone continuation byte", "\x80"},         {"overlong two-byte NUL", "\xC0\x80"},
        {"overlong two-byte lead C1", "\xC1\xBF"},  {"overlong three-byte", "\xE0\x9F\xBF"},
        {"overlong four-byte", "\xF0\x8F\xBF\xBF"}, {"high surrogate", "\xED\xA0\x80"},
        {"low surrogate", "\xED\xBF\xBF"},          {"past U+10FFFF", "\xF4\x90\x80\x80"},
        {"lead byte F5", "\xF5\x80\x80\x80"},       {"lead byte FF", "\xFF"},
        {"cut short at the end", "ok\xE2\x82"},     {"cut short by ASCII", "\xE2\x82x"},
    };
    for (const auto& c : rejects) EXPECT_FALSE(common::is_valid_utf8(c.bytes)) << c.name;

    for (std::string_view good : {"", "plain", "\xC2\x80", "\xE2\x82\xAC", "\xED\x9F\xBF", "\xEE\x80\x80",
                                  "\xF0\x90\x80\x80", "\xF4\x8F\xBF\xBF", "\xEF\xBF\xBD"}) {
        EXPECT_TRUE(common::is_valid_utf8(good)) << good;
    }
}

TEST(Utf8, DecodesWithOneReplacementPerMaximalIllFormedPart) {
    const struct {
        std::string_view bytes;
        std::u32string_view code_points;
    } cases[] = {
        {"a\xE2\x82\xAC", U"a\u20AC"},
        {"\xE2\x82x", U"\uFFFDx"},                      // a cut sequence is one replacement
        {"\xC0\x80", U"\uFFFD\uFFFD"},                  // an impossible lead does not swallow what follows
        {"\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD"},        // nor does a surrogate's
        {"\xF0\x9F\x98", U"\uFFFD"},                    // cut at the end of the text
        {"\xF0\x9F\x98\x80\x80", U"\U0001F600\uFFFD"},  // a stray continuation after a whole one
    };
    for (const auto& c : cases) {
        EXPECT_EQ(common::utf8_to_code_points(c.bytes), c.code_points);
        // And back: well-formed text comes out as it went in.
        if (common::is_valid_utf8(c.bytes)) {
            EXPECT_EQ(common::code_points_to_utf8(c.code_points), c.bytes);
        }
    }
}

}  // namespace
