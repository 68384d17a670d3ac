// Conformance of URL patterns with the shared web-platform test data: pattern construction (the
// normalised component patterns, or the failure), test() and exec() on each input, group by group.
#include "conformance_skips.hpp"
#include "pattern_init.hpp"
#include "wpt_data.hpp"
#include "webstd/url_pattern.hpp"

#include <gtest/gtest.h>

#include <iostream>

namespace {

using nlohmann::json;
using webstd_test::to_init;

// These names serve both as keys in the JSON data and as selectors for the two lookup functions
// below, so the spelling must agree in all three places.
constexpr const char* component_names[] = {"protocol", "username", "password", "hostname",
                                           "port",     "pathname", "search",   "hash"};

// The name must come from component_names: the last return has no check, so an unknown name would
// yield the hash.
const std::string& pattern_component(const webstd::UrlPattern& p, std::string_view name) {
    if (name == "protocol") return p.protocol();
    if (name == "username") return p.username();
    if (name == "password") return p.password();
    if (name == "hostname") return p.hostname();
    if (name == "port") return p.port();
    if (name == "pathname") return p.pathname();
    if (name == "search") return p.search();
    return p.hash();
}

// Returns a reference into the result, which must therefore outlive its use. As above, an unknown
// name falls through to the hash.
const webstd::UrlPatternComponentResult& result_component(const webstd::UrlPatternResult& r, std::string_view name) {
    if (name == "protocol") return r.protocol;
    if (name == "username") return r.username;
    if (name == "password") return r.password;
    if (name == "hostname") return r.hostname;
    if (name == "port") return r.port;
    if (name == "pathname") return r.pathname;
    if (name == "search") return r.search;
    return r.hash;
}

// A record together with a separate base address is a type error of the calling convention; this
// API has no such call, so those cases expect (and get) a refusal by construction.
bool is_record_with_base(const json& args) { return args.size() >= 2 && args[0].is_object() && args[1].is_string(); }

// Gives an empty text when the case behaves as expected, else what differed.
std::string check_pattern_case(const json& c) {
    // The constructor arguments in order: nothing, a record or a text, then possibly a base
    // address, then possibly an options object.
    const json& args = c["pattern"];
    const bool expect_error = c.contains("expected_obj") && c["expected_obj"] == "error";
    if (is_record_with_base(args)) return expect_error ? "" : "record with base URL expected to work";

    webstd::UrlPatternOptions options;
    // The options have no fixed position, so they are recognised by their ignoreCase key wherever
    // they stand.
    for (const json& a : args)
        if (a.is_object() && a.contains("ignoreCase")) options.ignore_case = a["ignoreCase"].get<bool>();
    // Chooses the create overload from the shape of the arguments. With "/foo" and an options
    // object, the second argument is not a string, so the text is passed without a base; with
    // "/foo" and a second string, that string becomes the base.
    auto pattern = [&]() -> common::expected<webstd::UrlPattern, webstd::UrlPatternError> {
        if (args.empty()) return webstd::UrlPattern::create(webstd::UrlPatternInit{}, options);
        if (args[0].is_object()) return webstd::UrlPattern::create(to_init(args[0]), options);
        const std::string text = args[0].get<std::string>();
        if (args.size() >= 2 && args[1].is_string())
            return webstd::UrlPattern::create(text, args[1].get<std::string>(), options);
        return webstd::UrlPattern::create(text, options);
    }();
    if (expect_error) return pattern ? "constructed, expected an error" : "";
    if (!pattern) return "construction failed: " + pattern.error().message;

    std::string diff;
    if (c.contains("expected_obj") && c["expected_obj"].is_object()) {
        // Only components the data lists are compared. Differences are collected rather than
        // returned at once, so one message covers all components and matching is still checked.
        for (const char* name : component_names) {
            if (!c["expected_obj"].contains(name)) continue;
            const std::string want = c["expected_obj"][name].get<std::string>();
            const std::string& got = pattern_component(*pattern, name);
            if (got != want) diff += std::string(name) + " pattern \"" + got + "\" want \"" + want + "\"; ";
        }
    }

    // value() returns a copy, and binding it to a const reference keeps that copy alive until the
    // function ends. A case without inputs tests construction only.
    const json& inputs = c.value("inputs", json::array());
    // A missing expected_match reads as null, which below means that no match is expected.
    const json expected = c.value("expected_match", json());
    if (inputs.empty()) return diff;
    if (is_record_with_base(inputs))
        return expected == "error" ? diff : diff + "record input with base expected to work";
    std::optional<webstd::UrlPatternResult> result;
    bool tested = false;
    if (inputs[0].is_object()) {
        result = pattern->exec(to_init(inputs[0]));
        tested = pattern->test(to_init(inputs[0]));
    } else {
        std::optional<webstd::Url> base;
        bool base_failed = false;
        if (inputs.size() >= 2) {
            auto b = webstd::parse_url(inputs[1].get<std::string>());
            if (b)
                base = std::move(*b);
            else
                base_failed = true;
        }
        // A base address that does not parse leaves the result empty and tested false, so it
        // counts as no match and not as an error.
        if (!base_failed) {
            result = pattern->exec(inputs[0].get<std::string>(), base ? &*base : nullptr);
            tested = pattern->test(inputs[0].get<std::string>(), base ? &*base : nullptr);
        }
    }
    // The one error from matching that this API can satisfy, a record with a base, has already
    // returned above, so an expected error that gets here is a failure.
    if (expected == "error") return diff + "expected an error from matching";
    if (tested != result.has_value()) diff += "test() and exec() disagree; ";
    if (expected.is_null()) return result ? diff + "matched, expected no match" : diff;
    if (!result) return diff + "no match, expected a match";
    for (const char* name : component_names) {
        json want;
        if (expected.contains(name)) {
            want = expected[name];
        } else {
            // Components the data leaves out are expected to have matched empty text through a
            // wildcard, which records group "0" as "". For a pattern that sets only the pathname,
            // the hash is thus expected to give input "" and groups {"0": ""}. Components listed
            // in exactly_empty_components have no wildcard and so expect no groups.
            want = {{"input", ""}, {"groups", json::object()}};
            const json empties = c.value("exactly_empty_components", json::array());
            if (std::find(empties.begin(), empties.end(), name) == empties.end()) want["groups"]["0"] = "";
        }
        const auto& got = result_component(*result, name);
        json got_groups = json::object();
        // An unset group becomes null, which keeps it apart from a group that matched empty text.
        // Groups are compared as a JSON object, by name and not by order.
        for (const auto& [group, value] : got.groups) got_groups[group] = value ? json(*value) : json();
        if (got.input != want["input"].get<std::string>() || got_groups != want["groups"])
            diff += std::string(name) + " got " + json{{"input", got.input}, {"groups", got_groups}}.dump() + " want " +
                    want.dump() + "; ";
    }
    return diff;
}

TEST(UrlPatternConformance, UrlPatternTestData) {
    const std::string file = "urlpatterntestdata.json";
    int passed = 0, total = 0, skipped = 0, shown = 0;
    for (const json& c : webstd_test::load_wpt(file)) {
        ++total;
        // The dumped pattern is the key of the skip list, so one entry there skips every case that
        // shares the pattern, whatever its inputs.
        const std::string key = c["pattern"].dump();
        if (!webstd_test::skip_reason(file, key).empty()) {
            ++skipped;
            continue;
        }
        const std::string diff = check_pattern_case(c);
        // The counter for shown cases moves only on failures, so the first 60 failures are printed
        // and the rest are merely counted.
        if (diff.empty())
            ++passed;
        else if (shown++ < 60)
            std::cout << "  " << key << " " << c.value("inputs", json::array()).dump() << ": " << diff << "\n";
    }
    std::cout << "conformance " << file << ": " << passed << "/" << total << std::endl;
    if (skipped > 0) std::cout << "  (" << skipped << " skipped, listed in conformance_skips.hpp)" << std::endl;
    // Skipped cases are left out of the passed count, so they have to be added back here for the
    // sum to reach the total.
    EXPECT_EQ(passed + skipped, total);
}

}  // namespace
