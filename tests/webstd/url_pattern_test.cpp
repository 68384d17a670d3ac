// URL patterns beyond the shared data: the remote-page completion used by access rules, group
// results, and hostile patterns.
#include "webstd/url_pattern.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

struct MatchCase {
    std::string address;
    bool matches;
};

void expect_matches(const webstd::UrlPattern& pattern, std::initializer_list<MatchCase> cases) {
    for (const auto& c : cases) EXPECT_EQ(pattern.test(c.address), c.matches) << c.address;
}

TEST(RemotePagePattern, AnOriginAdmitsEveryPageOfThatOriginOnly) {
    auto pattern = webstd::remote_page_pattern("https://localhost:8443");
    ASSERT_TRUE(pattern) << pattern.error().message;
    EXPECT_EQ(pattern->pathname(), "*");
    EXPECT_EQ(pattern->search(), "*");
    EXPECT_EQ(pattern->hash(), "*");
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
    EXPECT_EQ(root->pathname(), "*");
    expect_matches(*root, {{"https://app.example.com/deep/page?q#f", true}});

    auto path = webstd::remote_page_pattern("https://app.example.com/docs/*");
    ASSERT_TRUE(path);
    EXPECT_EQ(path->pathname(), "/docs/*");
    expect_matches(*path, {{"https://app.example.com/docs/a?x#y", true}, {"https://app.example.com/other", false}});

    auto query = webstd::remote_page_pattern("https://app.example.com/page?mode=embed");
    ASSERT_TRUE(query);
    EXPECT_EQ(query->search(), "mode=embed");
    EXPECT_EQ(query->hash(), "*");
    expect_matches(*query, {{"https://app.example.com/page?mode=embed#x", true}, {"https://app.example.com/page?mode=full", false}});

    // A plain constructor string leaves the path exact: the origin alone is then only the root page.
    auto plain = webstd::UrlPattern::create("https://app.example.com/");
    ASSERT_TRUE(plain);
    expect_matches(*plain, {{"https://app.example.com/", true}, {"https://app.example.com/deep", false}});
}

TEST(RemotePagePattern, RefusesRelativeAndBrokenPatterns) {
    auto relative = webstd::remote_page_pattern("/just/a/path");
    ASSERT_FALSE(relative);
    EXPECT_EQ(relative.error().kind, webstd::UrlPatternErrorKind::missing_protocol);
    EXPECT_FALSE(webstd::remote_page_pattern("https://app.example.com/:id(\\d+"));
}

TEST(UrlPatternExec, ReportsNamedAndNumberedGroupsInOrder) {
    auto pattern = webstd::UrlPattern::create("https://*.example.com/books/:id(\\d+)/*");
    ASSERT_TRUE(pattern) << pattern.error().message;
    auto result = pattern->exec("https://shop.example.com/books/42/chapters/7");
    ASSERT_TRUE(result);
    ASSERT_EQ(result->hostname.groups.size(), 1u);
    EXPECT_EQ(result->hostname.groups[0].first, "0");
    EXPECT_EQ(result->hostname.groups[0].second, "shop");
    ASSERT_EQ(result->pathname.groups.size(), 2u);
    EXPECT_EQ(result->pathname.groups[0].first, "id");
    EXPECT_EQ(result->pathname.groups[0].second, "42");
    EXPECT_EQ(result->pathname.groups[1].second, "chapters/7");
    EXPECT_FALSE(pattern->test("https://shop.example.com/books/x/chapters"));
    EXPECT_TRUE(pattern->has_regexp_groups());
}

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

TEST(UrlPatternCreate, HostilePatternsGiveAPatternOrAFailure) {
    webstd::UrlPatternInit nested;
    nested.pathname = "/(" + std::string(5000, '(') + "a" + std::string(5000, ')') + ")";
    EXPECT_FALSE(webstd::UrlPattern::create(nested));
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
    EXPECT_FALSE(webstd::UrlPattern::create(std::string(100000, '{') + std::string(100000, '}')));
    EXPECT_NO_FATAL_FAILURE((void)webstd::UrlPattern::create("https://\xFF\xFE/\xC0(\xC1)"));

    // Catastrophic backtracking is cut off by the match limit and reads as no match.
    webstd::UrlPatternInit backtracking;
    backtracking.pathname = "/((?:a|a)+)b";
    auto pattern = webstd::UrlPattern::create(backtracking);
    ASSERT_TRUE(pattern) << pattern.error().message;
    EXPECT_FALSE(pattern->test("https://example.com/" + std::string(64, 'a')));
    EXPECT_TRUE(pattern->test("https://example.com/aaab"));

    webstd::UrlPatternInit many_names;
    many_names.pathname = [] {
        std::string s;
        for (int i = 0; i < 100000; ++i) s += "/:n" + std::to_string(i);
        return s;
    }();
    EXPECT_NO_FATAL_FAILURE((void)webstd::UrlPattern::create(many_names));
}

}  // namespace
