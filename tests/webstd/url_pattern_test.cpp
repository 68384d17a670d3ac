// URL patterns beyond the shared data: the remote-page completion used by access rules, group
// results, and hostile patterns.
#include "webstd/url_pattern.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

struct MatchCase {
    std::string address;
    bool matches;
};

// Uses EXPECT rather than ASSERT, so one wrong address does not hide the others, and each failure
// names its address.
void expect_matches(const webstd::UrlPattern& pattern, std::initializer_list<MatchCase> cases) {
    for (const auto& c : cases) EXPECT_EQ(pattern.test(c.address), c.matches) << c.address;
}

TEST(RemotePagePattern, AnOriginAdmitsEveryPageOfThatOriginOnly) {
    auto pattern = webstd::remote_page_pattern("https://localhost:8443");
    ASSERT_TRUE(pattern) << pattern.error().message;
    EXPECT_EQ(pattern->pathname(), "*");
    EXPECT_EQ(pattern->search(), "*");
    EXPECT_EQ(pattern->hash(), "*");
    // The uppercase host matches because parsing lowercases it. An address without a port means
    // 443 here, not 8443. The hostname has to match as a whole, so a longer name that merely
    // begins with localhost is refused, and the origin's text inside another site's query counts
    // for nothing.
    expect_matches(*pattern, {
                                 {"https://localhost:8443/", true},
                                 {"https://localhost:8443", true},
                                 {"https://LOCALHOST:8443/app/inbox?folder=2#item-3", true},
                                 {"http://localhost:8443/", false},
                                 {"https://localhost:8444/", false},
                                 {"https://localhost/", false},
                                 {"https://localhost.evil.test:8443/", false},
                                 {"https://evil.test/?https://localhost:8443/", false},
                             });
}

TEST(RemotePagePattern, CompletesOnlyWhatIsMissingEmptyOrRoot) {
    auto root = webstd::remote_page_pattern("https://app.example.com/");
    ASSERT_TRUE(root);
    // A lone "/" is treated like a missing path and widened to "*", which is what lets the deep
    // page match.
    EXPECT_EQ(root->pathname(), "*");
    expect_matches(*root, {{"https://app.example.com/deep/page?q#f", true}});

    auto path = webstd::remote_page_pattern("https://app.example.com/docs/*");
    ASSERT_TRUE(path);
    // A path that is written out is kept, while the query and fragment after it are still
    // completed; that is why "?x#y" is accepted under /docs/.
    EXPECT_EQ(path->pathname(), "/docs/*");
    expect_matches(*path, {{"https://app.example.com/docs/a?x#y", true}, {"https://app.example.com/other", false}});

    auto query = webstd::remote_page_pattern("https://app.example.com/page?mode=embed");
    ASSERT_TRUE(query);
    // With a query given, only the fragment is left to complete: "#x" is accepted, but another
    // value of mode is not.
    EXPECT_EQ(query->search(), "mode=embed");
    EXPECT_EQ(query->hash(), "*");
    expect_matches(*query, {{"https://app.example.com/page?mode=embed#x", true},
                            {"https://app.example.com/page?mode=full", false}});

    // A plain constructor string leaves the path exact: the origin alone is then only the root page.
    auto plain = webstd::UrlPattern::create("https://app.example.com/");
    ASSERT_TRUE(plain);
    expect_matches(*plain, {{"https://app.example.com/", true}, {"https://app.example.com/deep", false}});
}

TEST(RemotePagePattern, RefusesRelativeAndBrokenPatterns) {
    auto relative = webstd::remote_page_pattern("/just/a/path");
    ASSERT_FALSE(relative);
    EXPECT_EQ(relative.error().kind, webstd::UrlPatternErrorKind::missing_protocol);
    // The group's parenthesis is never closed, so this is refused for its syntax although it has a
    // protocol and a host.
    EXPECT_FALSE(webstd::remote_page_pattern("https://app.example.com/:id(\\d+"));
}

// Traces one address through three groups: "*" in the hostname takes "shop", ":id" takes "42", and
// the final "*" takes the rest of the path, slash included, as "chapters/7". An unnamed group is
// named by its number, as text.
TEST(UrlPatternExec, ReportsNamedAndNumberedGroupsInOrder) {
    auto pattern = webstd::UrlPattern::create("https://*.example.com/books/:id(\\d+)/*");
    ASSERT_TRUE(pattern) << pattern.error().message;
    auto result = pattern->exec("https://shop.example.com/books/42/chapters/7");
    ASSERT_TRUE(result);
    // The group counts are asserted before the groups are indexed, since a shorter list would be
    // read out of bounds.
    ASSERT_EQ(result->hostname.groups.size(), 1u);
    EXPECT_EQ(result->hostname.groups[0].first, "0");
    EXPECT_EQ(result->hostname.groups[0].second, "shop");
    ASSERT_EQ(result->pathname.groups.size(), 2u);
    EXPECT_EQ(result->pathname.groups[0].first, "id");
    EXPECT_EQ(result->pathname.groups[0].second, "42");
    EXPECT_EQ(result->pathname.groups[1].second, "chapters/7");
    // "x" does not satisfy the digits required by the id group, so the whole address fails to
    // match.
    EXPECT_FALSE(pattern->test("https://shop.example.com/books/x/chapters"));
    EXPECT_TRUE(pattern->has_regexp_groups());
}

// Component values of a match input, and the fixed text of patterns, are canonicalised as the URL
// parser does on a special placeholder address: the protocol as a scheme before an authority, the host
// as a domain whatever the protocol, a backslash as a path separator, "'" encoded in the query.
TEST(UrlPatternExec, CanonicalisesComponentsAsASpecialAddress) {
    // Components left out of a pattern accept anything, so each row constrains only what it names.
    struct Case {
        const char* what;
        webstd::UrlPatternInit pattern;
        webstd::UrlPatternInit input;
        bool matches;
    };
    // Leading blanks are stripped as at the start of an address, but a trailing blank would stand
    // between the scheme and its colon, where no scheme allows it. In "data:abc" the scheme ends
    // at the first colon. In the dot segment row the backslashes become slashes first, giving
    // "/a/../b", which then shortens to "/b". "%61" decodes to "a", so the escaped domain equals
    // the plain one, while a decoded NUL is forbidden in a domain and makes the input fail even
    // against "*".
    const Case cases[] = {
        {"leading space before the protocol", {.protocol = "https"}, {.protocol = " https"}, true},
        {"leading C0 control before the protocol", {.protocol = "https"}, {.protocol = "\x1fhttps"}, true},
        {"protocol with a path after it", {.protocol = "data"}, {.protocol = "data:abc"}, true},
        {"trailing space after the protocol", {.protocol = "https"}, {.protocol = "https "}, false},
        {"protocol that is no scheme", {.protocol = "https"}, {.protocol = "ht%tps"}, false},
        {"backslash in a special path", {.pathname = "/a/b"}, {.protocol = "https", .pathname = "/a\\b"}, true},
        {"backslash in a path without protocol", {.pathname = "/a/b"}, {.pathname = "/a\\b"}, true},
        {"backslash in a non-special path", {.pathname = "/a/b"}, {.protocol = "foo", .pathname = "/a\\b"}, false},
        {"dot segment after a backslash", {.pathname = "/b"}, {.protocol = "https", .pathname = "/a\\..\\b"}, true},
        {"apostrophe in the query", {.search = "%27"}, {.search = "'"}, true},
        {"apostrophe in the pattern's query", {.search = "'"}, {.search = "%27"}, true},
        {"domain with a non-special protocol",
         {.protocol = "foo", .hostname = "example.com"},
         {.protocol = "foo", .hostname = "EXAMPLE.com"},
         true},
        {"escaped domain with a non-special protocol",
         {.hostname = "example.com"},
         {.protocol = "foo", .hostname = "ex%61mple.com"},
         true},
        {"forbidden domain code point with a non-special protocol",
         {.hostname = "*"},
         {.protocol = "foo", .hostname = "a%00b"},
         false},
        {"backslash ends a hostname with a non-special protocol",
         {.hostname = "example.com"},
         {.protocol = "foo", .hostname = "example.com\\x"},
         true},
    };
    for (const Case& c : cases) {
        auto pattern = webstd::UrlPattern::create(c.pattern);
        ASSERT_TRUE(pattern) << c.what << ": " << pattern.error().message;
        EXPECT_EQ(pattern->test(c.input), c.matches) << c.what;
    }
    // The same canonical forms from constructor strings and address texts.
    auto query = webstd::UrlPattern::create("http://example.org/p?'");
    ASSERT_TRUE(query);
    EXPECT_EQ(query->search(), "%27");
    // The apostrophe of the address is encoded as well, so both sides hold "%27" and meet.
    EXPECT_TRUE(query->test("http://example.org/p?'"));
    // The C++ literal holds two backslashes. In pattern syntax the first escapes the second,
    // leaving one literal backslash, which becomes a slash in an https path.
    auto path = webstd::UrlPattern::create("https://example.org/a\\\\b");
    ASSERT_TRUE(path) << path.error().message;
    EXPECT_EQ(path->pathname(), "/a/b");
    EXPECT_TRUE(path->test("https://example.org/a/b"));
}

// An iteration of an optional or repeated group that matches nothing does not count, as in ECMAScript:
// the group is then unset rather than empty.
TEST(UrlPatternExec, EmptyIterationsLeaveGroupsUnset) {
    // The expected groups are listed in pattern order; nullopt stands for an unset group and ""
    // for one that matched empty text.
    struct Case {
        const char* pathname;
        const char* input;
        std::vector<std::optional<std::string>> groups;
    };
    // With "?" or "*" an iteration that matches nothing is dropped, so "/foo(x|)?" on "/foo"
    // leaves its group unset. With "+" one iteration is required, so the same empty match counts
    // and gives "". A repeated group reports everything its iterations took, "xx" and not the last
    // "x". In the first row the first wildcard takes all of "foobar", which leaves nothing for the
    // second.
    const Case cases[] = {
        {"*{}**?", "foobar", {"foobar", std::nullopt}},
        {"/foo(x|)?", "/foo", {std::nullopt}},
        {"/foo(x|)?", "/foox", {"x"}},
        {"/foo(|x)?", "/foox", {"x"}},
        {"/foo(x|)*", "/fooxx", {"xx"}},
        {"/foo(x|)+", "/foo", {""}},
        {"/foo:name(x|)?", "/foo", {std::nullopt}},
    };
    for (const Case& c : cases) {
        webstd::UrlPatternInit init;
        init.pathname = c.pathname;
        auto pattern = webstd::UrlPattern::create(init);
        ASSERT_TRUE(pattern) << c.pathname << ": " << pattern.error().message;
        webstd::UrlPatternInit input;
        input.pathname = c.input;
        auto result = pattern->exec(input);
        ASSERT_TRUE(result) << c.pathname << " on " << c.input;
        std::vector<std::optional<std::string>> groups;
        // Names are dropped on purpose: the rows check only the values and their order.
        for (const auto& [name, value] : result->pathname.groups) groups.push_back(value);
        EXPECT_EQ(groups, c.groups) << c.pathname << " on " << c.input;
    }
}

// The refusal has to come from create, before there is a pattern to match with. Beyond the kinds
// listed below, the rows cover an inline flag setting and \K, which in Perl-style engines moves
// the start of the reported match.
TEST(UrlPatternCreate, EngineSpecificRegexpSyntaxIsRefused) {
    // Valid for the engine underneath but not in the pattern language: recursion, verbs, atomic groups,
    // possessive quantifiers, quoting.
    for (const char* pathname : {"/((?R))", "/((*SKIP)a)", "/((?>a+))", "/(a++)", "/(\\Qa\\E)", "/((?i)a)", "/(\\K)"}) {
        webstd::UrlPatternInit init;
        init.pathname = pathname;
        auto pattern = webstd::UrlPattern::create(init);
        EXPECT_FALSE(pattern) << pathname;
    }
}

// Two kinds of check are used here. EXPECT_FALSE demands a refusal, while EXPECT_NO_FATAL_FAILURE
// with a discarded result accepts either outcome, as long as the call returns.
TEST(UrlPatternCreate, HostilePatternsGiveAPatternOrAFailure) {
    webstd::UrlPatternInit nested;
    // Bare parentheses inside a group are already a syntax error in the URL pattern standard, so
    // this form can be refused for that alone.
    nested.pathname = "/(" + std::string(5000, '(') + "a" + std::string(5000, ')') + ")";
    EXPECT_FALSE(webstd::UrlPattern::create(nested));
    // The same depth built from "(?:", which the pattern syntax does allow inside a group, so here
    // it is the nesting itself that has to be refused.
    nested.pathname = "/(" + [] {
        std::string s;
        for (int i = 0; i < 5000; ++i) s += "(?:";
        s += "a";
        s += std::string(5000, ')');
        return s;
    }() + ")";
    EXPECT_FALSE(webstd::UrlPattern::create(nested));

    webstd::UrlPatternInit classes;
    classes.pathname = "/(" + std::string(100000, '[') + "a" + std::string(100000, ']') + ")";
    EXPECT_FALSE(webstd::UrlPattern::create(classes));

    webstd::UrlPatternInit braces;
    braces.pathname = std::string(10000, '{');
    EXPECT_FALSE(webstd::UrlPattern::create(braces));
    // Braces do not nest in the pattern language, so balancing them does not make the text valid.
    // This one goes through the constructor string rather than a single component.
    EXPECT_FALSE(webstd::UrlPattern::create(std::string(100000, '{') + std::string(100000, '}')));
    // These four bytes cannot occur in well-formed UTF-8, so the call meets invalid text in the
    // host, the path and a group.
    EXPECT_NO_FATAL_FAILURE((void)webstd::UrlPattern::create("https://\xFF\xFE/\xC0(\xC1)"));

    // Catastrophic backtracking is cut off by the match limit and reads as no match.
    webstd::UrlPatternInit backtracking;
    // Each "a" can be taken by either alternative, so a run of n letters without the final "b" can
    // be tried in 2 to the power n ways; the 64 letters below put a full search out of reach.
    backtracking.pathname = "/((?:a|a)+)b";
    auto pattern = webstd::UrlPattern::create(backtracking);
    ASSERT_TRUE(pattern) << pattern.error().message;
    EXPECT_FALSE(pattern->test("https://example.com/" + std::string(64, 'a')));
    // The same pattern still matches an ordinary input, which shows that the limit ends runaway
    // searches without making the pattern useless.
    EXPECT_TRUE(pattern->test("https://example.com/aaab"));

    webstd::UrlPatternInit many_names;
    many_names.pathname = [] {
        std::string s;
        // Every name is distinct, n0 to n99999, so the rule against duplicate names cannot be what
        // ends this case; it is the sheer number of groups that is tried.
        for (int i = 0; i < 100000; ++i) s += "/:n" + std::to_string(i);
        return s;
    }();
    EXPECT_NO_FATAL_FAILURE((void)webstd::UrlPattern::create(many_names));
}

}  // namespace
