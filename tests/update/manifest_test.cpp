// Manifest decoding and the choice of platform entry.
#include <gtest/gtest.h>

#include "update/check.hpp"
#include "support.hpp"
#include "update/manifest.hpp"
#include "update/server_json.hpp"
#include "common/json_depth.hpp"

namespace korvo::update {
namespace {

using nlohmann::json;

// Decodes the form with a `platforms` map and the form with one top-level `url` and `signature`,
// then picks an entry from each. The first manifest carries `url` 5 next to a platform map and
// must still decode, so a top-level `url` of the wrong type does no harm there. The leading
// letters of "vv1.2.0" are dropped, giving "1.2.0".
TEST(Manifest, DecodesBothForms) {
    auto per_platform = decode_manifest(json::parse(R"({
        "version": "vv1.2.0", "notes": "n", "pub_date": "2026-12-01T10:00:00+01:00",
        "url": 5,
        "platforms": {
          "darwin-x86_64": {"url": "https://h/b.tar.gz", "signature": "sig-b"},
          "darwin-x86_64-app": {"url": "https://h/a.tar.gz", "signature": "sig-a"},
          "darwin-aarch64": {"url": "https://h/c.tar.gz", "signature": "sig-c"}}})"));
    ASSERT_TRUE(per_platform) << per_platform.error().text;
    EXPECT_EQ(common::to_string(per_platform->version), "1.2.0");
    EXPECT_EQ(per_platform->notes, "n");
    ASSERT_TRUE(per_platform->pub_date);
    EXPECT_EQ(per_platform->pub_date->offset, std::chrono::minutes(60));
    // Both darwin-x86_64 keys are present with different values, so the result shows which one
    // wins: the "-app" key is preferred although it comes second in the text.
    auto entry = choose_platform(*per_platform);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->url, "https://h/a.tar.gz");
    EXPECT_EQ(entry->signature, "sig-a");

    // With no "-app" key the choice falls back to the plain "darwin-x86_64" entry.
    auto without_app = decode_manifest(json::parse(
        R"({"version": "1.0.0", "platforms": {"darwin-x86_64": {"url": "https://h/b", "signature": "s"}}})"));
    ASSERT_TRUE(without_app);
    EXPECT_EQ(choose_platform(*without_app)->url, "https://h/b");

    // `name` stands in for a missing `version`, and the pre-release and build parts survive the
    // round trip. Null fields count as absent: a null `platforms` leads to the top-level `url`,
    // not to a type error. The unknown `extra` field is ignored.
    auto single = decode_manifest(json::parse(
        R"({"name": "0.3.0-beta.1+7", "notes": null, "pub_date": null, "platforms": null,
            "url": "https://h/x.tar.gz", "signature": "sig", "extra": [1, 2]})"));
    ASSERT_TRUE(single) << single.error().text;
    EXPECT_EQ(common::to_string(single->version), "0.3.0-beta.1+7");
    EXPECT_EQ(choose_platform(*single)->url, "https://h/x.tar.gz");
}

// Matches the full error text for each bad manifest, so a reworded message fails here too. Some
// rows also fix the order of the checks: {"version": 3} has no `url` either, yet the version's
// type is reported, and a manifest with neither `url` nor `signature` names `url`.
TEST(Manifest, NamesEveryFault) {
    struct Case {
        const char* manifest;
        const char* message;
    };
    const Case cases[] = {
        {R"({"url": "https://h/a", "signature": "s"})", "missing field `version`"},
        {R"({"version": "1.2", "url": "https://h/a", "signature": "s"})",
         "unexpected end of input after minor version number"},
        {R"({"version": 3})", "invalid type: integer `3`, expected a string"},
        {R"({"version": "1.0.0", "notes": true, "url": "https://h/a", "signature": "s"})",
         "invalid type: boolean `true`, expected a string"},
        {R"({"version": "1.0.0", "pub_date": "2026-02-30T00:00:00Z", "url": "https://h/a", "signature": "s"})",
         "invalid value for `pub_date`: input is out of range"},
        {R"({"version": "1.0.0", "pub_date": "2026-02-01", "url": "https://h/a", "signature": "s"})",
         "invalid value for `pub_date`: premature end of input"},
        {R"({"version": "1.0.0", "pub_date": "2026-02-01T00:00:00Zjunk", "url": "https://h/a", "signature": "s"})",
         "invalid value for `pub_date`: trailing input"},
        {R"({"version": "1.0.0"})", "the `url` field was not set on the updater response"},
        {R"({"version": "1.0.0", "url": "https://h/a"})", "the `signature` field was not set on the updater response"},
        {R"({"version": "1.0.0", "url": "relative/a.tar.gz", "signature": "s"})", "relative URL without a base"},
        {R"({"version": "1.0.0", "platforms": {"darwin-x86_64": {"signature": "s"}}})", "missing field `url`"},
        {R"({"version": "1.0.0", "platforms": {"darwin-x86_64": {"url": "https://h/a"}}})",
         "missing field `signature`"},
        {R"({"version": "1.0.0", "platforms": {"darwin-x86_64": {"url": "https://h/a", "signature": 1.5}}})",
         "invalid type: floating point `1.5`, expected a string"},
        {R"({"version": "1.0.0", "platforms": []})", "invalid type: sequence, expected a map of platform entries"},
        {R"(["1.0.0"])", "invalid type: sequence, expected a release manifest object"},
    };
    // A manifest that decodes by mistake ends the test, since there would be no error to read; a
    // wrong message only marks the row and the loop goes on.
    for (const auto& c : cases) {
        auto decoded = decode_manifest(json::parse(c.manifest));
        ASSERT_FALSE(decoded) << c.manifest;
        EXPECT_EQ(decoded.error().text, c.message) << c.manifest;
    }
}

// Checks the depth counter and the parser against the same texts. The limit is 128 levels: 128
// parses and 129 is refused.
TEST(ServerJson, NestingIsBounded) {
    const auto bytes = [](const std::string& text) { return std::vector<std::uint8_t>(text.begin(), text.end()); };
    const auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    struct Case {
        std::string text;
        int depth;
        bool parsed;
    };
    // An object adds one level, so 1 + 127 is allowed and 1 + 128 is not. Brackets inside strings
    // do not count, even after an escaped quote, which leaves 3 for the mixed row. "[[1]" is
    // shallow enough at depth 2 but fails because a bracket stays open.
    const Case cases[] = {
        {"7", 0, true},
        {nested(128), 128, true},
        {nested(129), 129, false},
        {R"({"a": [{"b": "[[[[{{{{"}], "c": "\"]]]"})", 3, true},
        {"{\"a\": " + nested(127) + "}", 128, true},
        {"{\"a\": " + nested(128) + "}", 129, false},
        {nested(1'000'000), 1'000'000, false},
        {"[[1]", 2, false},
    };
    for (const auto& c : cases) {
        // Only the first 40 characters go into a failure message, as the deepest text is two
        // million characters long.
        EXPECT_EQ(common::json_nesting_depth(c.text), c.depth) << c.text.substr(0, 40);
        // On a worker of the async runtime, as the update check reads a body.
        const auto body = bytes(c.text);
        // The body is a parameter and not a capture, so the coroutine frame owns its copy and does
        // not depend on the closure object.
        const bool parsed = testing::run_task([](std::vector<std::uint8_t> b) -> asio::awaitable<bool> {
            co_return parse_server_json(b).has_value();
        }(body));
        EXPECT_EQ(parsed, c.parsed) << c.text.substr(0, 40);
    }
}

// An entry for another architecture is never used as a substitute. The error lists the keys in the
// order they are tried, "-app" first.
TEST(Manifest, MissingPlatformNamesTheKeysTried) {
    auto manifest = decode_manifest(json::parse(
        R"({"version": "0.0.1", "platforms": {"darwin-aarch64": {"url": "https://h/a", "signature": "s"}}})"));
    ASSERT_TRUE(manifest);
    auto entry = choose_platform(*manifest);
    ASSERT_FALSE(entry);
    EXPECT_EQ(entry.error().text,
              "None of the fallback platforms `[\"darwin-x86_64-app\", \"darwin-x86_64\"]` were found in the "
              "response `platforms` object");
}

// `instant` is in UTC whole seconds with the offset already applied, and `fraction` holds the
// rest, so 05.250 becomes 5s and 250ms.
TEST(Manifest, ReadsRfc3339DatesAndTimes) {
    using namespace std::chrono;
    auto utc = parse_rfc3339("2026-12-15T12:30:05.250Z");
    ASSERT_TRUE(utc);
    EXPECT_EQ(utc->instant, sys_days{2026y / 12 / 15} + 12h + 30min + 5s);
    EXPECT_EQ(utc->fraction, 250ms);
    // Years far from 1970 (found by fuzzing: nanosecond time points overflow there).
    auto ancient = parse_rfc3339("0026-12-15T12:00:00.5+01:00");
    ASSERT_TRUE(ancient);
    // Noon at +01:00 is 11:00 UTC; a positive offset is subtracted.
    EXPECT_EQ(ancient->instant, sys_days{year{26} / 12 / 15} + 11h);
    // A leap second, nine fraction digits and the largest negative offset together; in UTC this
    // moment falls in the year 10000.
    EXPECT_TRUE(parse_rfc3339("9999-12-31T23:59:60.999999999-23:59"));
    auto offset = parse_rfc3339("2026-12-15t14:30:05-02:00");
    ASSERT_TRUE(offset);
    // 14:30:05 at -02:00 is 16:30:05 UTC. The lower-case "t" is accepted as well.
    EXPECT_EQ(offset->instant, sys_days{2026y / 12 / 15} + 16h + 30min + 5s);
    // 2024 is a leap year, so 29 February exists; a space as separator and a lower-case "z" are
    // also allowed.
    EXPECT_TRUE(parse_rfc3339("2024-02-29 00:00:00z"));
    // In order: no leap day in 2023, month 13, hour 24, offset hour 24, no offset at all, a point
    // without digits, and slashes in the date.
    for (const char* bad :
         {"2023-02-29T00:00:00Z", "2026-13-01T00:00:00Z", "2026-12-15T24:00:00Z", "2026-12-15T12:00:00+24:00",
          "2026-12-15T12:00:00", "2026-12-15T12:00:00.Z", "2026/12/15T12:00:00Z"}) {
        EXPECT_FALSE(parse_rfc3339(bad)) << bad;
    }
}

}  // namespace
}  // namespace korvo::update
