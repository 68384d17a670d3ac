// Decoding a Reminder from the page's JSON: both forms, and every failure text the page can see.
#include <optional>
#include <string>
#include <variant>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "common/json_wording.hpp"
#include "korvo/notifications/reminder.hpp"

namespace {

using korvo::notifications::decode_reminder;
using korvo::notifications::decode_reminders;
using korvo::notifications::Reminder;

// Pins what decoding a reminder yields, down to the exact failure wording. Three tables of JSON
// text feed one parameterised test, which parses each row, decodes it and compares either the
// record's fields or the error text. Further tests call the shared wording helper directly for
// escaped strings and floats, decode whole lists, and send records through to_json and back. The
// tests share no mutable state, so they can run in any order; make and fail build the expected
// side of the rows.
struct Case {
    const char* json;
    std::variant<Reminder, std::string> expected;  // the record, or the failure text
};

// GoogleTest finds this overload by argument-dependent lookup and uses it to print the parameter,
// so a failing row is reported by its JSON rather than as a dump of the struct's bytes.
void PrintTo(const Case& c, std::ostream* out) { *out << c.json; }

class ReminderDecoding : public testing::TestWithParam<Case> {};

// The alternative held by `expected` picks the branch. Each branch first asserts success or
// failure, because a fatal assertion leaves the test before the value or the error that isn't
// there gets read.
TEST_P(ReminderDecoding, DecodesOrFailsWithTheReadersText) {
    const Case& c = GetParam();
    // parse throws on malformed text, so each row must be valid JSON; the failures under test come
    // from the decoder, not from the parser.
    const auto decoded = decode_reminder(nlohmann::json::parse(c.json));
    if (const auto* reminder = std::get_if<Reminder>(&c.expected)) {
        ASSERT_TRUE(decoded.has_value()) << decoded.error().text;
        // Fields are compared one by one so that a failure names the field that differs.
        EXPECT_EQ(decoded->id, reminder->id);
        EXPECT_EQ(decoded->title, reminder->title);
        EXPECT_EQ(decoded->body, reminder->body);
        // Exact comparison is intended: a row's number and its expected literal denote the same
        // double, as with 1765800000000.5.
        EXPECT_EQ(decoded->fireAt, reminder->fireAt);
        // Compares optionals, so an absent href and an empty one count as different.
        EXPECT_EQ(decoded->href, reminder->href);
    } else {
        ASSERT_FALSE(decoded.has_value());
        EXPECT_EQ(decoded.error().text, std::get<std::string>(c.expected));
    }
}

// Leaving out `href` means none, while passing "" gives a present but empty link; rows rely on
// that difference.
Reminder make(std::string id, std::string title, std::string body, double fire_at,
              std::optional<std::string> href = std::nullopt) {
    // The values fill Reminder's members by position. Three of them are strings, so reordering
    // those members would still compile and silently swap the expected values.
    return {std::move(id), std::move(title), std::move(body), fire_at, std::move(href)};
}

// Returning std::string selects the variant's second alternative, which marks the row as one that
// must fail.
std::string fail(std::string text) { return text; }

// Keys are case-sensitive and unknown ones are ignored. A missing body becomes "", but a null body
// fails; href may be missing or null. A wrongly typed value is reported ahead of a missing field:
// {"fireAt":"soon"} complains about the string, not about `id`. No row holds two wrongly typed
// values, so their precedence is not pinned here.
INSTANTIATE_TEST_SUITE_P(
    ObjectForm, ReminderDecoding,
    testing::Values(
        Case{R"({"id":"r1","title":"Stand-up","body":"Room 4","fireAt":1765800000000,"href":"https://k.test/a?b#c"})",
             make("r1", "Stand-up", "Room 4", 1765800000000.0, "https://k.test/a?b#c")},
        Case{R"({"id":"r1","title":"T","fireAt":1765800000000.5})", make("r1", "T", "", 1765800000000.5)},
        Case{R"({"id":"r1","title":"T","fireAt":-3})", make("r1", "T", "", -3.0)},
        Case{R"({"id":"r1","title":"T","fireAt":1,"href":null})", make("r1", "T", "", 1.0)},
        Case{R"({"id":"r1","title":"T","fireAt":1,"href":""})", make("r1", "T", "", 1.0, "")},
        Case{R"({"id":"","title":"","body":"","fireAt":0,"colour":"red","Id":5})", make("", "", "", 0.0)},
        Case{R"({"id":"  padded  ","title":"ünï\ncode","fireAt":1e300})", make("  padded  ", "ünï\ncode", "", 1e300)},
        Case{R"({})", fail("missing field `id`")}, Case{R"({"title":"T","fireAt":1})", fail("missing field `id`")},
        Case{R"({"id":"r1"})", fail("missing field `title`")},
        Case{R"({"id":"r1","title":"T","body":"B"})", fail("missing field `fireAt`")},
        Case{R"({"ID":"r1","Title":"T","FireAt":1})", fail("missing field `id`")},
        Case{R"({"fireAt":"soon"})", fail(R"(invalid type: string "soon", expected f64)")},
        Case{R"({"id":"r1","title":"T","fireAt":null})", fail("invalid type: null, expected f64")},
        Case{R"({"id":"r1","title":"T","fireAt":true})", fail("invalid type: boolean `true`, expected f64")},
        Case{R"({"id":5,"title":"T","fireAt":1})", fail("invalid type: integer `5`, expected a string")},
        Case{R"({"id":-5,"title":"T","fireAt":1})", fail("invalid type: integer `-5`, expected a string")},
        Case{R"({"id":18446744073709551615})", fail("invalid type: integer `18446744073709551615`, expected a string")},
        Case{R"({"id":1.5,"title":"T","fireAt":1})", fail("invalid type: floating point `1.5`, expected a string")},
        Case{R"({"id":false})", fail("invalid type: boolean `false`, expected a string")},
        Case{R"({"id":null,"title":"T","fireAt":1})", fail("invalid type: null, expected a string")},
        Case{R"({"id":"r1","title":"T","body":null,"fireAt":1})", fail("invalid type: null, expected a string")},
        Case{R"({"id":"r1","title":[],"fireAt":1})", fail("invalid type: sequence, expected a string")},
        Case{R"({"id":"r1","title":"T","fireAt":{}})", fail("invalid type: map, expected f64")},
        Case{R"({"id":"r1","title":"T","fireAt":1,"href":7})", fail("invalid type: integer `7`, expected a string")},
        Case{R"({"href":{"x":1}})", fail("invalid type: map, expected a string")}));

// Elements are id, title, body, fireAt, href, and only href may be left out. The length reported
// for a short array is the index of the first required element not found, not the array's size:
// ["r1","T"] gives 3, since a missing body at index 2 is passed over and fireAt at index 3 is not.
// Elements are checked before surplus ones, so [1,2,3,4,5,6] fails on its first value and not on
// its length.
INSTANTIATE_TEST_SUITE_P(
    ArrayForm, ReminderDecoding,
    testing::Values(Case{R"(["r1","T","B",1765800000000])", make("r1", "T", "B", 1765800000000.0)},
                    Case{R"(["r1","T","B",2.25,"korvo://x"])", make("r1", "T", "B", 2.25, "korvo://x")},
                    Case{R"(["r1","T","B",2,null])", make("r1", "T", "B", 2.0)},
                    Case{R"([])", fail("invalid length 0, expected struct Reminder with 5 elements")},
                    Case{R"(["r1"])", fail("invalid length 1, expected struct Reminder with 5 elements")},
                    Case{R"(["r1","T"])", fail("invalid length 3, expected struct Reminder with 5 elements")},
                    Case{R"(["r1","T","B"])", fail("invalid length 3, expected struct Reminder with 5 elements")},
                    Case{R"(["r1","T","B",1,"h",6])", fail("invalid length 6, expected fewer elements in array")},
                    Case{R"([1,2,3,4,5,6])", fail("invalid type: integer `1`, expected a string")},
                    Case{R"(["r1","T",null,1])", fail("invalid type: null, expected a string")},
                    Case{R"(["r1","T","B","1"])", fail(R"(invalid type: string "1", expected f64)")},
                    Case{R"(["r1","T","B",1,false])", fail("invalid type: boolean `false`, expected a string")}));

// A value that is neither object nor array is refused as a whole, so the text names the struct
// instead of a field's type.
INSTANTIATE_TEST_SUITE_P(
    OtherValues, ReminderDecoding,
    testing::Values(Case{R"("r1")", fail(R"(invalid type: string "r1", expected struct Reminder)")},
                    Case{R"(5)", fail("invalid type: integer `5`, expected struct Reminder")},
                    Case{R"(0.1)", fail("invalid type: floating point `0.1`, expected struct Reminder")},
                    Case{R"(true)", fail("invalid type: boolean `true`, expected struct Reminder")},
                    Case{R"(null)", fail("invalid type: null, expected struct Reminder")}));

// A found string is shown quoted with its special characters escaped, so that the text stays one
// readable line whatever the page sent.
TEST(ReminderDecodingWording, EscapesTheFoundText) {
    const struct {
        nlohmann::json value;
        const char* shown;
    } cases[] = {
        {"plain", R"(string "plain")"},
        {"a\"b\\c", R"(string "a\"b\\c")"},
        {"line\nnext\ttab\rret", R"(string "line\nnext\ttab\rret")"},
        {std::string("nul\0bell\x07", 9), R"(string "nul\0bell\u{7}")"},
        {"del\x7f", R"(string "del\u{7f}")"},
        {"bidi\u202Eevil\u2028", R"(string "bidi\u{202e}evil\u{2028}")"},
        {"caf\u00e9 \u2603 \U0001F600", "string \"caf\u00e9 \u2603 \U0001F600\""},
        {"", R"(string "")"},
    };
    for (const auto& c : cases) EXPECT_EQ(common::describe_unexpected(c.value), c.shown);
}

// Floating-point values are shown in their shortest exact digits, positional up to 16 places before
// the point, with an exponent beyond.
TEST(ReminderDecodingWording, ShowsFloatsInShortestForm) {
    // The rows sit on both sides of each switch in notation: 1e-5 is written out but 1e-6 is not,
    // and 1e15 is but 1e16 is not. Whole numbers written out keep a ".0". 18446744073709551616 is
    // one more than the largest unsigned 64-bit integer, so it parses as a float.
    const struct {
        const char* json;
        const char* shown;
    } cases[] = {
        {"1.5", "1.5"},
        {"2.0", "2.0"},
        {"-0.0", "-0.0"},
        {"0.0", "0.0"},
        {"100.0", "100.0"},
        {"1e2", "100.0"},
        {"123.456", "123.456"},
        {"0.1", "0.1"},
        {"0.0001", "0.0001"},
        {"1e-5", "0.00001"},
        {"1e-6", "1e-6"},
        {"1.5e-7", "1.5e-7"},
        {"1e15", "1000000000000000.0"},
        {"1e16", "1e16"},
        {"1.25e17", "1.25e17"},
        {"1765800000000.5", "1765800000000.5"},
        {"-2.5", "-2.5"},
        {"1e300", "1e300"},
        {"18446744073709551616", "1.8446744073709552e19"},
        {"5e-324", "5e-324"},
        {"1.7976931348623157e308", "1.7976931348623157e308"},
    };
    for (const auto& c : cases) {
        const auto value = nlohmann::json::parse(c.json);
        // Were a row parsed as an integer, it would be worded as one and no longer test float
        // formatting.
        ASSERT_TRUE(value.is_number_float()) << c.json;
        EXPECT_EQ(common::describe_unexpected(value), std::string("floating point `") + c.shown + "`") << c.json;
    }
}

TEST(ReminderListDecoding, TakesAnArrayOfEitherFormAllOrNothing) {
    auto decoded = decode_reminders(nlohmann::json::parse(R"([
        {"id":"a","title":"A","fireAt":1},
        ["b","B","body",2,"https://k.test/b"]
    ])"));
    ASSERT_TRUE(decoded.has_value()) << decoded.error().text;
    ASSERT_EQ(decoded->size(), 2u);
    EXPECT_EQ((*decoded)[0], make("a", "A", "", 1.0));
    EXPECT_EQ((*decoded)[1], make("b", "B", "body", 2.0, "https://k.test/b"));

    // An empty array is a success with no reminders, not an error.
    auto empty = decode_reminders(nlohmann::json::array());
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->empty());

    // The first failing element decides, even when a later one fails differently.
    auto failed = decode_reminders(nlohmann::json::parse(R"([{"id":"a","title":"A","fireAt":1}, {"id":1}, []])"));
    ASSERT_FALSE(failed.has_value());
    // The text is the element's own, with no index added; the valid first element is not returned
    // either.
    EXPECT_EQ(failed.error().text, "invalid type: integer `1`, expected a string");
}

TEST(ReminderListDecoding, RefusesAnythingButAnArray) {
    // A lone reminder object is not taken as a list of one, and a string containing "[]" is not
    // parsed a second time.
    const struct {
        const char* json;
        const char* text;
    } cases[] = {
        {R"({})", "invalid type: map, expected a sequence"},
        {R"({"id":"a","title":"A","fireAt":1})", "invalid type: map, expected a sequence"},
        {R"(null)", "invalid type: null, expected a sequence"},
        {R"("[]")", R"(invalid type: string "[]", expected a sequence)"},
        {R"(3)", "invalid type: integer `3`, expected a sequence"},
    };
    for (const auto& c : cases) {
        auto decoded = decode_reminders(nlohmann::json::parse(c.json));
        ASSERT_FALSE(decoded.has_value()) << c.json;
        EXPECT_EQ(decoded.error().text, c.text);
    }
}

TEST(ReminderJson, RoundTripsThroughTheObjectForm) {
    // The three records cover a link that is absent, empty and set; the empty one must not come
    // back as absent.
    for (const auto& reminder : {make("a", "A", "", 1.5), make("b", "B", "x", 2.0, ""), make("c", "C", "y", 3, "h")}) {
        auto back = decode_reminder(to_json(reminder));
        ASSERT_TRUE(back.has_value()) << back.error().text;
        EXPECT_EQ(*back, reminder);
    }
}

}  // namespace
