// Conformance of the URL parser with the shared web-platform test data. Each test prints
// "conformance <file>: <passed>/<total>" and fails below its floor; the floors only ever go up.
#include "conformance_skips.hpp"
#include "wpt_data.hpp"
#include "webstd/url.hpp"

#include <gtest/gtest.h>

#include <iostream>
#include <sstream>

namespace {

using nlohmann::json;
using webstd_test::load_wpt;
using webstd_test::skip_reason;

struct Tally {
    std::string file;
    int passed = 0;
    int total = 0;
    int skipped = 0;
    std::ostringstream failures;
    int shown = 0;

    void fail(const std::string& what) {
        if (shown++ < 40) failures << "  " << what << "\n";
    }
    void report() const {
        std::cout << "conformance " << file << ": " << passed << "/" << total << std::endl;
        if (skipped > 0) std::cout << "  (" << skipped << " skipped, listed in conformance_skips.hpp)" << std::endl;
        if (shown > 0) std::cout << failures.str();
    }
};

std::string describe(const webstd::Url& url) {
    return "href=" + url.href() + " host=" + url.host() + " path=" + url.pathname() + " origin=" + url.origin();
}

// One urltestdata.json entry: gives an empty text on a match, else what differed.
std::string check_url_case(const json& c) {
    const std::string input = c["input"].get<std::string>();
    std::optional<webstd::Url> base;
    if (c.contains("base") && c["base"].is_string()) {
        auto parsed_base = webstd::parse_url(c["base"].get<std::string>());
        if (!parsed_base) return c.value("failure", false) ? "" : "base did not parse";
        base = std::move(*parsed_base);
    }
    auto url = webstd::parse_url(input, base ? &*base : nullptr);
    if (c.value("failure", false)) return url ? "parsed, expected failure: " + describe(*url) : "";
    if (!url) return "failed with \"" + std::string(url.error().message()) + "\"";
    std::string diff;
    const auto expect = [&](const char* key, const std::string& actual) {
        if (c.contains(key) && c[key].get<std::string>() != actual)
            diff += std::string(key) + ": got \"" + actual + "\" want \"" + c[key].get<std::string>() + "\"; ";
    };
    expect("href", url->href());
    expect("origin", url->origin());
    expect("protocol", url->protocol());
    expect("username", url->username());
    expect("password", url->password());
    expect("host", url->host());
    expect("hostname", url->hostname());
    expect("port", url->port());
    expect("pathname", url->pathname());
    expect("search", url->search());
    expect("hash", url->hash());
    return diff;
}

// toascii.json and IdnaTestV2.json are checked through the host of "https://<input>/x".
std::string check_host_case(const json& c) {
    const std::string input = c["input"].get<std::string>();
    auto url = webstd::parse_url("https://" + input + "/x");
    if (c["output"].is_null()) return url ? "parsed, expected failure: host=" + url->host() : "";
    if (!url) return "failed with \"" + std::string(url.error().message()) + "\"";
    const std::string want = c["output"].get<std::string>();
    if (url->host() != want || url->hostname() != want || url->pathname() != "/x")
        return "host \"" + url->host() + "\" want \"" + want + "\"";
    return "";
}

template <class Check>
Tally run_file(const std::string& file, Check check, bool skip_empty_input = false) {
    Tally tally;
    tally.file = file;
    for (const json& c : load_wpt(file)) {
        if (!c.is_object()) continue;
        const std::string input = c["input"].get<std::string>();
        if (skip_empty_input && input.empty()) continue;  // an empty host cannot be written into an address
        ++tally.total;
        if (!skip_reason(file, input).empty()) {
            ++tally.skipped;
            continue;
        }
        const std::string diff = check(c);
        if (diff.empty())
            ++tally.passed;
        else
            tally.fail(json(input).dump() +
                       (c.contains("base") && c["base"].is_string() ? " base " + c["base"].dump() : "") + ": " + diff);
    }
    tally.report();
    return tally;
}

TEST(UrlConformance, UrlTestData) {
    const Tally t = run_file("urltestdata.json", check_url_case);
    EXPECT_EQ(t.passed, t.total);
}

TEST(UrlConformance, ToAscii) {
    const Tally t = run_file("toascii.json", check_host_case);
    EXPECT_EQ(t.passed, t.total);
}

TEST(UrlConformance, IdnaTestV2) {
    const Tally t = run_file("IdnaTestV2.json", check_host_case, true);
    EXPECT_EQ(t.passed, t.total);
}

}  // namespace
