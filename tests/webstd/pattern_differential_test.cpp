// Differential test of URL patterns: generated patterns and inputs (mutations of the shared URL pattern
// test data) compiled and matched here and by urlpattern-polyfill running on whatwg-url, in one batch.
// Every difference is either explained by a named, narrow rule (with the reason: a departure of the
// polyfill from the standard's text, or a choice of ours) or fails the test.
#include "reference_oracle.hpp"
#include "pattern_init.hpp"
#include "wpt_data.hpp"
#include "webstd/url_pattern.hpp"

#include "common/utf8.hpp"

#include <gtest/gtest.h>

#include <iostream>
#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <random>

namespace {

using nlohmann::json;
using webstd_test::to_init;

constexpr const char* component_names[] = {"protocol", "username", "password", "hostname",
                                           "port",     "pathname", "search",   "hash"};

// Code points and fragments that steer pattern parsing, canonicalisation and matching.
const std::u32string interesting = U"/\\?#@:%.*+(){}[]|^$' \t09aZ-_~!&=<>`\"\u00e9\u00df\u200d\u3002\U0001F600";
const std::u32string fragments[] = {U":id",   U"(\\d+)", U"*",    U"{/x}?", U"(.*)", U"**",   U"%2e", U"..", U"\\\\",
                                    U"[::1]", U"xn--",   U"http", U"8080",  U"{}",   U"(a|)", U"\\/", U"%zz"};

std::string mutate(const std::string& text, std::mt19937& rng) {
    std::u32string s = common::utf8_to_code_points(text);
    const int edits = 1 + static_cast<int>(rng() % 2);
    for (int e = 0; e < edits; ++e) {
        const std::size_t at = s.empty() ? 0 : rng() % (s.size() + 1);
        switch (rng() % 5) {
            case 0:
                s.insert(at, 1, interesting[rng() % interesting.size()]);
                break;
            case 1:
                if (at < s.size()) s.erase(at, 1);
                break;
            case 2:
                if (at < s.size()) s[at] = interesting[rng() % interesting.size()];
                break;
            case 3:
                s.insert(at, fragments[rng() % std::size(fragments)]);
                break;
            case 4:
                if (at < s.size()) s[at] = (s[at] >= 'a' && s[at] <= 'z') ? s[at] - 32 : s[at];
                break;
        }
    }
    return common::code_points_to_utf8(s);
}

// A string argument is mutated as a whole, a record in one of its fields.
json mutate_argument(json argument, std::mt19937& rng) {
    if (argument.is_string()) return mutate(argument.get<std::string>(), rng);
    if (!argument.is_object()) return argument;
    std::vector<std::string> keys;
    for (const auto& [key, value] : argument.items())
        if (value.is_string()) keys.push_back(key);
    if (keys.empty() || rng() % 4 == 0) {
        argument[component_names[rng() % std::size(component_names)]] = mutate("", rng);
        return argument;
    }
    const std::string& key = keys[rng() % keys.size()];
    argument[key] = mutate(argument[key].get<std::string>(), rng);
    return argument;
}

// Cases in the oracle's form: {pattern: [string | record, base?], ignoreCase, inputs: [[...], ...]}.
json generate_cases() {
    json cases = json::array();
    std::mt19937 rng(20261216);
    for (const json& c : webstd_test::load_wpt("urlpatterntestdata.json")) {
        json pattern = json::array();
        bool ignore_case = false;
        for (const json& a : c["pattern"]) {
            if (a.is_object() && a.contains("ignoreCase"))
                ignore_case = a["ignoreCase"].get<bool>();
            else
                pattern.push_back(a);
        }
        if (pattern.size() > 2 || (pattern.size() == 2 && !pattern[1].is_string())) continue;
        json inputs = json::array();
        if (c.contains("inputs") && !c["inputs"].empty()) inputs.push_back(c["inputs"]);
        for (int round = 0; round < 8; ++round) {
            json mutated_pattern = pattern;
            if (!pattern.empty() && round > 0) mutated_pattern[0] = mutate_argument(pattern[0], rng);
            json mutated_inputs = json::array();
            for (const json& input : inputs) {
                mutated_inputs.push_back(input);
                json changed = input;
                changed[0] = mutate_argument(input[0], rng);
                mutated_inputs.push_back(changed);
            }
            cases.push_back({{"pattern", mutated_pattern}, {"ignoreCase", ignore_case}, {"inputs", mutated_inputs}});
        }
    }
    return cases;
}

json component_json(const webstd::UrlPatternComponentResult& r) {
    json groups = json::object();
    for (const auto& [name, value] : r.groups) groups[name] = value ? json(*value) : json();
    return {{"input", r.input}, {"groups", groups}};
}

json match_json(const webstd::UrlPatternResult& r) {
    return {{"protocol", component_json(r.protocol)}, {"username", component_json(r.username)},
            {"password", component_json(r.password)}, {"hostname", component_json(r.hostname)},
            {"port", component_json(r.port)},         {"pathname", component_json(r.pathname)},
            {"search", component_json(r.search)},     {"hash", component_json(r.hash)}};
}

// Our result in the oracle's form. Errors compare by presence only (messages differ by design).
json our_result(const json& c) {
    const json& args = c["pattern"];
    webstd::UrlPatternOptions options;
    options.ignore_case = c["ignoreCase"].get<bool>();
    auto pattern = [&]() -> common::expected<webstd::UrlPattern, webstd::UrlPatternError> {
        if (args.empty()) return webstd::UrlPattern::create(webstd::UrlPatternInit{}, options);
        if (args[0].is_object()) {
            // A record with a separate base address is a type error of the calling convention.
            if (args.size() == 2)
                return common::unexpected(
                    webstd::UrlPatternError{webstd::UrlPatternErrorKind::base_url_with_init, "record with base"});
            return webstd::UrlPattern::create(to_init(args[0]), options);
        }
        if (args.size() == 2)
            return webstd::UrlPattern::create(args[0].get<std::string>(), args[1].get<std::string>(), options);
        return webstd::UrlPattern::create(args[0].get<std::string>(), options);
    }();
    if (!pattern) return {{"error", pattern.error().message}};
    json result = {{"patterns",
                    {{"protocol", pattern->protocol()},
                     {"username", pattern->username()},
                     {"password", pattern->password()},
                     {"hostname", pattern->hostname()},
                     {"port", pattern->port()},
                     {"pathname", pattern->pathname()},
                     {"search", pattern->search()},
                     {"hash", pattern->hash()}}},
                   {"matches", json::array()}};
    for (const json& input : c["inputs"]) {
        std::optional<webstd::UrlPatternResult> match;
        if (input[0].is_object()) {
            if (input.size() == 2) {
                result["matches"].push_back({{"error", "record with base"}});
                continue;
            }
            match = pattern->exec(to_init(input[0]));
        } else if (input.size() == 2) {
            auto base = webstd::parse_url(input[1].get<std::string>());
            if (base) match = pattern->exec(input[0].get<std::string>(), &*base);
        } else {
            match = pattern->exec(input[0].get<std::string>());
        }
        result["matches"].push_back(match ? match_json(*match) : json());
    }
    return result;
}

json errors_as_presence(json result) {
    if (result.contains("error")) return {{"error", true}};
    for (json& m : result["matches"])
        if (m.is_object() && m.contains("error")) m = {{"error", true}};
    return result;
}

// Where two results differ: "construction" (one side refused the pattern), "pattern.NAME" (a
// normalised component pattern), "match.I" (input I matched on one side only, or was refused) and
// "match.I.NAME" (a component of input I's match).
std::set<std::string> differences_between(const json& ours, const json& reference) {
    const json a = errors_as_presence(ours);
    const json b = errors_as_presence(reference);
    if (a.contains("error") != b.contains("error")) return {"construction"};
    std::set<std::string> out;
    if (a.contains("error")) return out;
    for (const char* name : component_names)
        if (a["patterns"][name] != b["patterns"][name]) out.insert(std::string("pattern.") + name);
    for (std::size_t i = 0; i < a["matches"].size(); ++i) {
        const json& x = a["matches"][i];
        const json& y = b["matches"][i];
        if (x == y) continue;
        const std::string at = "match." + std::to_string(i);
        if (!x.is_object() || !y.is_object() || x.contains("error") || y.contains("error")) {
            out.insert(at);
            continue;
        }
        for (const char* name : component_names)
            if (x[name] != y[name]) out.insert(at + "." + name);
    }
    return out;
}

// The component texts of the pattern argument: a record's fields, or a constructor string's parts.
std::map<std::string, std::string> pattern_values(const json& c) {
    std::map<std::string, std::string> out;
    const json& args = c["pattern"];
    if (args.empty()) return out;
    if (args[0].is_object()) {
        for (const char* name : component_names)
            if (args[0].contains(name)) out[name] = args[0][name].get<std::string>();
        return out;
    }
    auto init = webstd::parse_constructor_string(args[0].get<std::string>());
    if (!init) return out;
    const std::pair<const char*, const std::optional<std::string>*> fields[] = {
        {"protocol", &init->protocol}, {"username", &init->username}, {"password", &init->password},
        {"hostname", &init->hostname}, {"port", &init->port},         {"pathname", &init->pathname},
        {"search", &init->search},     {"hash", &init->hash}};
    for (const auto& [name, value] : fields)
        if (*value) out[name] = **value;
    return out;
}

std::optional<std::string> input_value(const json& c, std::size_t i, const char* name) {
    const json& input = c["inputs"][i][0];
    if (!input.is_object() || !input.contains(name)) return std::nullopt;
    return input[name].get<std::string>();
}

std::string without_tabs_and_newlines(std::string_view text) {
    std::string out;
    for (char ch : text)
        if (ch != '\t' && ch != '\n' && ch != '\r') out += ch;
    return out;
}

bool has_any_of(std::string_view text, std::string_view set) {
    return text.find_first_of(set) != std::string_view::npos;
}

// Every difference is in construction or in the patterns or matches named by `allowed` (prefixes), and
// each differing input satisfies `input_ok`.
template <typename InputOk>
bool only(const std::set<std::string>& diff, std::initializer_list<std::string_view> allowed, InputOk input_ok) {
    for (const std::string& d : diff) {
        bool listed = false;
        for (std::string_view prefix : allowed)
            listed = listed || d == prefix || d.starts_with(std::string(prefix) + ".");
        if (!listed &&
            !(d.starts_with("match.") && std::find(allowed.begin(), allowed.end(), "match") != allowed.end()))
            return false;
        if (d.starts_with("match.")) {
            const std::size_t i = std::stoul(d.substr(6));
            const std::size_t dot = d.find('.', 6);
            if (!input_ok(i, dot == std::string::npos ? std::string() : d.substr(dot + 1))) return false;
        }
    }
    return !diff.empty();
}

// A protocol value other than a plain scheme, which the polyfill's character test and the URL parser
// may judge differently.
bool not_a_plain_scheme(std::string_view value) {
    if (value.empty() || !std::isalpha(static_cast<unsigned char>(value[0]))) return true;
    for (char ch : value)
        if (!std::isalnum(static_cast<unsigned char>(ch)) && ch != '+' && ch != '-' && ch != '.') return true;
    return false;
}

// A port value that is not all digits but begins with one, once tabs and newlines are gone: the URL
// parser takes the leading digits, the polyfill refuses it.
// In a port pattern, fixed text where a digit is followed by something else.
bool port_pattern_with_trailing_text(std::string_view value) {
    const std::string port = without_tabs_and_newlines(value);
    for (std::size_t k = 0; k + 1 < port.size(); ++k)
        if (std::isdigit(static_cast<unsigned char>(port[k])) && !std::isdigit(static_cast<unsigned char>(port[k + 1])))
            return true;
    return false;
}

bool port_with_trailing_text(std::string_view value) {
    const std::string port = without_tabs_and_newlines(value);
    if (port.empty() || port[0] < '0' || port[0] > '9') return false;
    for (char ch : value)
        if (ch < '0' || ch > '9') return true;
    return false;
}

// ":name" running into a code point beyond the Basic Multilingual Plane (a four-byte UTF-8 sequence).
bool name_meets_supplementary_code_point(std::string_view text) {
    for (std::size_t colon = text.find(':'); colon != std::string_view::npos; colon = text.find(':', colon + 1)) {
        std::size_t k = colon + 1;
        while (k < text.size() &&
               (std::isalnum(static_cast<unsigned char>(text[k])) || text[k] == '_' || text[k] == '$'))
            ++k;
        if (k < text.size() && (static_cast<unsigned char>(text[k]) & 0xF8) == 0xF0) return true;
    }
    return false;
}

bool ends_in_lone_backslash(std::string_view text) {
    std::size_t run = 0;
    while (run < text.size() && text[text.size() - 1 - run] == '\\') ++run;
    return run % 2 == 1;
}

// The known departures of urlpattern-polyfill from the standard's text, each recognised by a narrow
// rule: the case has the trigger, and the results differ only where that departure shows.
std::string known_divergence(const json& c, const json& ours, const json& reference) {
    const std::set<std::string> diff = differences_between(ours, reference);
    const auto values = pattern_values(c);
    const auto pattern_has = [&](const char* name, auto predicate) {
        const auto it = values.find(name);
        return it != values.end() && predicate(it->second);
    };
    const auto any_pattern_has = [&](auto predicate) {
        for (const auto& [name, value] : values)
            if (predicate(value)) return true;
        return false;
    };
    const auto input_has = [&](const char* name, auto predicate) {
        return [&c, name, predicate](std::size_t i, const std::string&) {
            const auto value = input_value(c, i, name);
            return value && predicate(*value);
        };
    };
    const auto never = [](std::size_t, const std::string&) { return false; };

    constexpr std::string_view precheck = "\t\n\r #%/:<>?@[]^\\|";
    const auto forbidden_in_host = [&](const std::string& v) { return has_any_of(v, precheck); };
    if ((pattern_has("hostname", forbidden_in_host) && only(diff, {"construction"}, never)) ||
        only(diff, {"match"}, input_has("hostname", forbidden_in_host)))
        return "polyfill: hostname text is refused for code points that the host parser would stop at, drop or "
               "decode";

    // A host that does not parse leaves the setter's placeholder host in place of a failure.
    const bool placeholder_pattern =
        !reference.contains("error") &&
        reference["patterns"]["hostname"].get<std::string>().find("example.com") != std::string::npos;
    const auto placeholder_input = [&](std::size_t i, const std::string&) {
        const json& m = reference["matches"][i];
        return m.is_object() && m.contains("hostname") && m["hostname"]["input"] == "example.com" &&
               input_value(c, i, "hostname").value_or("example.com") != "example.com";
    };
    if ((ours.contains("error") && placeholder_pattern && only(diff, {"construction"}, never)) ||
        only(diff, {"match"}, placeholder_input))
        return "polyfill: a hostname goes through the URL setter, which keeps the placeholder's host when the "
               "value does not parse";

    if ((pattern_has("port", port_pattern_with_trailing_text) && only(diff, {"construction"}, never)) ||
        only(diff, {"match"}, input_has("port", port_with_trailing_text)))
        return "polyfill: a port must be all digits, where the URL parser takes the leading digits and "
               "ignores the rest";

    const auto protocol_input = [&](std::size_t i, const std::string& part) {
        auto value = input_value(c, i, "protocol");
        if (!value || (part != "" && part != "protocol")) return false;
        if (value->ends_with(':')) value->pop_back();
        return not_a_plain_scheme(*value);
    };
    if ((pattern_has("protocol", not_a_plain_scheme) && only(diff, {"construction", "pattern.protocol"}, never)) ||
        only(diff, {"match"}, protocol_input))
        return "polyfill: a protocol is checked by a character test instead of the URL parser, which drops "
               "leading controls and spaces, tabs and newlines, and everything from the first ':'";

    const auto path_delimiter = [](const std::string& v) { return has_any_of(v, "?#"); };
    if (only(diff, {"match"}, input_has("pathname", path_delimiter)))
        return "polyfill: a pathname value is parsed as a relative address, so '?' and '#' end it instead of "
               "being encoded";

    if (any_pattern_has(name_meets_supplementary_code_point) &&
        only(diff, {"construction", "pattern", "match"}, [](std::size_t, const std::string&) { return true; }))
        return "polyfill: names are read in UTF-16 code units, so a code point beyond the Basic Multilingual "
               "Plane ends a name";

    if (ours.contains("error") && any_pattern_has(ends_in_lone_backslash) && only(diff, {"construction"}, never))
        return "polyfill: a backslash at the end of a pattern escapes nothing instead of being a tokenizing error";

    const auto class_in_regexp = [](const std::string& v) {
        return v.find('(') != std::string::npos && v.find('[') != std::string::npos;
    };
    if (any_pattern_has(class_in_regexp) && only(diff, {"construction"}, never))
        return "polyfill: regular expressions are compiled with the u flag instead of v, which reads character "
               "classes otherwise (nested classes, set operations, syntax characters)";

    const auto lone_asterisk_regexp = [](const std::string& v) { return v.find("(*)") != std::string::npos; };
    if (ours.contains("error") && any_pattern_has(lone_asterisk_regexp) && only(diff, {"construction"}, never))
        return "polyfill: a regexp group holding a lone '*' is taken for the wildcard instead of an invalid "
               "regular expression";

    // The polyfill asks whether the protocol pattern matches a special scheme before it has compiled
    // it, so every pathname pattern is encoded as a special address's path.
    const bool non_special_protocol = [&] {
        if (ours.contains("error")) return false;
        const std::string protocol = ours["patterns"]["protocol"].get<std::string>();
        webstd::UrlPatternInit init;
        init.protocol = protocol;
        auto compiled = webstd::UrlPattern::create(init);
        if (!compiled) return false;
        for (const char* scheme : {"ftp", "file", "http", "https", "ws", "wss"}) {
            webstd::UrlPatternInit input;
            input.protocol = scheme;
            if (compiled->test(input)) return false;
        }
        return true;
    }();
    if (non_special_protocol && diff.contains("pattern.pathname") &&
        only(diff, {"pattern.pathname", "match"},
             [](std::size_t, const std::string& part) { return part == "" || part == "pathname"; }))
        return "polyfill: a pathname pattern is encoded as the path of a special address whatever the protocol "
               "pattern";
    return {};
}

TEST(UrlPatternDifferential, AgreesWithTheReferenceOnGeneratedPatterns) {
    const json cases = generate_cases();
    const json reference = webstd_test::run_reference_oracle(WEBSTD_PATTERN_ORACLE, cases);
    ASSERT_EQ(reference.size(), cases.size());

    int differences = 0;
    std::map<std::string, int> known;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const json ours = our_result(cases[i]);
        if (errors_as_presence(ours) == errors_as_presence(reference[i])) continue;
        if (const std::string why = known_divergence(cases[i], ours, reference[i]); !why.empty()) {
            ++known[why];
            continue;
        }
        if (++differences <= 60)
            std::cout << "  " << cases[i].dump() << "\n    ours:      " << ours.dump()
                      << "\n    reference: " << reference[i].dump() << "\n";
    }
    std::size_t known_total = 0;
    for (const auto& [why, count] : known) known_total += static_cast<std::size_t>(count);
    std::cout << "differential against urlpattern-polyfill on whatwg-url: " << cases.size() - known_total - differences
              << "/" << cases.size() << " identical, " << known_total << " known divergences, " << differences
              << " differences" << std::endl;
    for (const auto& [why, count] : known) std::cout << "  " << count << " x " << why << std::endl;
    EXPECT_EQ(differences, 0);
}

}  // namespace
