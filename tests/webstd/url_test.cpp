// The URL parser's own contract beyond the shared data: failure kinds and texts, and hostile input.
#include "webstd/url.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

struct FailureCase {
    std::string input;
    webstd::UrlErrorKind kind;
    std::string message;
};

TEST(UrlParse, FailuresCarryKindAndShortMessage) {
    using K = webstd::UrlErrorKind;
    const FailureCase cases[] = {
        {"/downloads/latest.json", K::relative_without_base, "relative URL without a base"},
        {"", K::relative_without_base, "relative URL without a base"},
        // A byte that no scheme holds ends the scheme before its ":", leaving a relative address.
        {"http_s://example.com/", K::relative_without_base, "relative URL without a base"},
        {"ht*tp://example.com/", K::relative_without_base, "relative URL without a base"},
        {"https|://example.com/", K::relative_without_base, "relative URL without a base"},
        {"http s://example.com/", K::relative_without_base, "relative URL without a base"},
        {"http://", K::empty_host, "empty host"},
        {"https://user@/", K::empty_host, "empty host"},
        {"http://example.com:65536/", K::invalid_port, "invalid port number"},
        {"http://example.com:8x/", K::invalid_port, "invalid port number"},
        {"http://1.2.3.256/", K::invalid_ipv4, "invalid IPv4 address"},
        {"http://0x100000000/", K::invalid_ipv4, "invalid IPv4 address"},
        {"http://[::1/", K::invalid_ipv6, "invalid IPv6 address"},
        {"http://[1:2:3:4:5:6:7:8:9]/", K::invalid_ipv6, "invalid IPv6 address"},
        {"http://xn--a.\xC3\x9F/", K::invalid_idn, "invalid international domain name"},
        {"http://a<b/", K::invalid_domain_character, "invalid domain character"},
        {"http://%00/", K::invalid_domain_character, "invalid domain character"},
        {"sc://a^b/", K::invalid_host_character, "invalid host character"},
    };
    for (const auto& c : cases) {
        auto url = webstd::parse_url(c.input);
        ASSERT_FALSE(url) << c.input << " parsed as " << url->href();
        EXPECT_EQ(url.error().kind, c.kind) << c.input;
        EXPECT_EQ(url.error().message(), c.message) << c.input;
    }
}

TEST(UrlParse, OpaqueBaseRefusesRelativeInputButTakesAFragment) {
    auto base = webstd::parse_url("mailto:someone@example.com");
    ASSERT_TRUE(base);
    EXPECT_FALSE(webstd::parse_url("other", &*base));
    auto with_fragment = webstd::parse_url("#top", &*base);
    ASSERT_TRUE(with_fragment);
    EXPECT_EQ(with_fragment->href(), "mailto:someone@example.com#top");
}

TEST(UrlParse, ComponentsOfAWebAppAddress) {
    auto url = webstd::parse_url("HTTPS://User:Pw@App.Example.COM:443/a/./b/../c?x=1 2#frag ment");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->href(), "https://User:Pw@app.example.com/a/c?x=1%202#frag%20ment");
    EXPECT_EQ(url->scheme(), "https");
    EXPECT_EQ(url->protocol(), "https:");
    EXPECT_EQ(url->origin(), "https://app.example.com");
    EXPECT_EQ(url->host(), "app.example.com");
    EXPECT_EQ(url->port(), "");
    EXPECT_TRUE(url->has_host());
    EXPECT_EQ(url->search(), "?x=1%202");
    EXPECT_EQ(url->hash(), "#frag%20ment");
}

// Domains follow the compiled-in IDNA data (code points of recent Unicode versions included), and a
// label's Punycode has no length limit.
TEST(UrlParse, InternationalDomainNames) {
    struct Case {
        std::string host;
        std::string ascii;  // empty: refused
    };
    std::string long_ascii = "xn--9ca" + std::string(1199, 'a');
    std::string long_label;
    for (int i = 0; i < 1200; ++i) long_label += "\xC3\xA9";
    std::string many_ideographs;
    for (int i = 0; i < 2000; ++i) many_ideographs += "\xF0\xB2\xA4\xB1";  // U+32931
    const Case cases[] = {
        {"\xF0\xB2\xA4\xB1.example", "xn--982o.example"},  // U+32931, assigned in Unicode 17
        {"\xE1\xB2\x89.example", "xn--d4f.example"},       // U+1C89 (Unicode 16) maps to U+1C8A
        {long_label + ".example", long_ascii + ".example"},
        {many_ideographs + "x", "xn--x-9815a" + std::string(1999, 'a')},
        {"a\u200Cb.example", ""},                           // a zero width non-joiner between Latin letters
        {"\xD9\x84\xE2\x80\x8C\xD8\xA7", "xn--mgb1ds31i"},  // ...but allowed between Arabic letters that join
        {"\xD7\x90.1a", ""},                                // a bidi domain with a label starting with a digit
        {"xn--a.\xC3\x9F", ""},                             // Punycode that decodes to a disallowed code point
    };
    for (const Case& c : cases) {
        auto url = webstd::parse_url("https://" + c.host + "/");
        if (c.ascii.empty()) {
            EXPECT_FALSE(url) << c.host << " gave " << url->hostname();
            continue;
        }
        ASSERT_TRUE(url) << c.host;
        EXPECT_EQ(url->hostname(), c.ascii) << c.host;
    }
}

std::string webstd_test_utf8(char32_t c) {
    std::string out;
    if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    }
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
    return out;
}

// Any byte string gives a value or a failure; these would crash, hang or blow up a careless parser.
TEST(UrlParse, HostileInputsGiveAResultOrAFailure) {
    std::string invalid_utf8 = "https://example.com/\xFF\xFE\xC0\x80\xED\xA0\x80?\xF4\x90\x80\x80#\x80";
    auto url = webstd::parse_url(invalid_utf8);
    ASSERT_TRUE(url);
    // Each maximal ill-formed sequence reads as U+FFFD, percent-encoded.
    EXPECT_EQ(url->pathname(), "/%EF%BF%BD%EF%BF%BD%EF%BF%BD%EF%BF%BD%EF%BF%BD%EF%BF%BD%EF%BF%BD");

    const std::string with_nul("https://example.com/a\0b", 23);
    auto nul = webstd::parse_url(with_nul);
    ASSERT_TRUE(nul);
    EXPECT_EQ(nul->pathname(), "/a%00b");
    EXPECT_FALSE(webstd::parse_url(std::string("https://exa\0mple.com/", 21)));
    EXPECT_FALSE(webstd::parse_url("https://\xFF.com/"));

    const std::string long_path = "https://example.com/" + std::string(1 << 20, 'a');
    auto big = webstd::parse_url(long_path);
    ASSERT_TRUE(big);
    EXPECT_EQ(big->pathname().size(), (1u << 20) + 1);

    const std::string many_dots = "https://example.com" + [] {
        std::string s;
        for (int i = 0; i < 200000; ++i) s += "/a/..";
        return s;
    }();
    auto dots = webstd::parse_url(many_dots);
    ASSERT_TRUE(dots);
    EXPECT_EQ(dots->pathname(), "/");

    const std::string long_host = "https://" + std::string(1 << 20, 'a') + ".com/";
    EXPECT_TRUE(webstd::parse_url(long_host));
    const std::string long_idn_host = "https://" + [] {
        std::string s;
        for (int i = 0; i < 100000; ++i) s += "\xC3\xA9";
        return s;
    }() + "/";
    EXPECT_NO_FATAL_FAILURE((void)webstd::parse_url(long_idn_host));
    // One label of some 60,000 distinct ideographs: Punycode both ways without a length limit, and
    // without time that grows with the square of the label.
    std::string ideographs;
    for (char32_t c = 0x4E00; c <= 0x9FFF; ++c) ideographs += webstd_test_utf8(c);
    for (char32_t c = 0x20000; c <= 0x2A6DF; ++c) ideographs += webstd_test_utf8(c);
    auto wide = webstd::parse_url("https://" + ideographs + "/");
    ASSERT_TRUE(wide);
    EXPECT_TRUE(wide->hostname().starts_with("xn--"));
    auto wide_again = webstd::parse_url("https://" + wide->hostname() + "/");
    ASSERT_TRUE(wide_again);
    EXPECT_EQ(wide_again->hostname(), wide->hostname());
    auto wide_in_place = webstd::parse_url("https://" + ideographs.substr(0, 3) + "." + wide->hostname() + "/");
    ASSERT_TRUE(wide_in_place);

    // The bidi rule spans the whole domain, however many labels it has.
    std::string rtl_tail = "1a.";
    for (int i = 0; i < 3000; ++i) rtl_tail += "abc.";
    EXPECT_FALSE(webstd::parse_url("https://" + rtl_tail + "\xD7\x90/")) << "a digit-led label in a bidi domain";
    EXPECT_FALSE(webstd::parse_url("https://1a.abc.\xD7\x90/"));
    std::string mixed = "a.";
    std::string mixed_ascii = "a.";
    for (int i = 0; i < 3000; ++i) {
        mixed += "abc.\xC3\xA9.";
        mixed_ascii += "abc.xn--9ca.";
    }
    auto mixed_url = webstd::parse_url("https://" + mixed + "\xD7\x90/");
    ASSERT_TRUE(mixed_url);
    EXPECT_EQ(mixed_url->hostname(), mixed_ascii + "xn--4db");

    const std::string long_ipv4 = "http://0x" + std::string(100000, 'f') + "/";
    EXPECT_FALSE(webstd::parse_url(long_ipv4));
    const std::string long_port = "http://a:" + std::string(100000, '0') + "1/";
    auto port = webstd::parse_url(long_port);
    ASSERT_TRUE(port);
    EXPECT_EQ(port->port(), "1");
}

}  // namespace
