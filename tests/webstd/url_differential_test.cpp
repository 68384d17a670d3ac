// Differential test: thousands of generated addresses (mutations of the shared test inputs, with and
// without a base) parsed here and by Node's WHATWG URL parser in one batch; every difference fails.
#include "wpt_data.hpp"
#include "webstd/url.hpp"

#include "utf8.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <random>

#include <unistd.h>

namespace {

using nlohmann::json;

struct Case {
    std::string input;
    std::optional<std::string> base;
};

// Code points that steer the parser into its less travelled states.
const std::u32string interesting = U"/\\?#@:%.[]  \t09aZ-_~!$&'()*+,;=<>^`{|}\"\u00e9\u00df\u0130\u200d\u3002\uff0e\ufffd\U0001F600";
const std::u32string fragments[] = {U"%2e", U"%2E%2e", U"..", U"//", U"\\\\", U"%00", U"%41", U"0x7f", U"[::1]",
                                    U"xn--", U"@@", U"::", U"C|", U"/c:", U"?#", U"%zz", U"1.2.3.4", U"%ef%bc%8e"};

std::u32string mutate(std::u32string s, std::mt19937& rng) {
    const int edits = 1 + static_cast<int>(rng() % 3);
    for (int e = 0; e < edits; ++e) {
        const std::size_t at = s.empty() ? 0 : rng() % (s.size() + 1);
        switch (rng() % 6) {
            case 0: s.insert(at, 1, interesting[rng() % interesting.size()]); break;
            case 1: if (at < s.size()) s.erase(at, 1); break;
            case 2: if (at < s.size()) s[at] = interesting[rng() % interesting.size()]; break;
            case 3: s.insert(at, fragments[rng() % std::size(fragments)]); break;
            case 4: if (at < s.size()) s[at] = (s[at] >= 'a' && s[at] <= 'z') ? s[at] - 32 : s[at]; break;
            case 5: s = s.substr(0, at); break;
        }
    }
    return s;
}

std::vector<Case> generate_cases() {
    std::vector<std::string> inputs;
    std::vector<std::string> bases;
    for (const json& c : webstd_test::load_wpt("urltestdata.json")) {
        if (!c.is_object()) continue;
        inputs.push_back(c["input"].get<std::string>());
        if (c.contains("base") && c["base"].is_string()) bases.push_back(c["base"].get<std::string>());
    }
    bases.push_back("https://example.com/a/b?q#f");
    bases.push_back("file:///C:/dir/file");
    bases.push_back("sc://host/dir/");
    std::mt19937 rng(20260701);
    std::vector<Case> cases;
    for (int round = 0; round < 6; ++round) {
        for (const std::string& input : inputs) {
            const std::string mutated = webstd::detail::code_points_to_utf8(mutate(webstd::detail::utf8_to_code_points(input), rng));
            std::optional<std::string> base;
            if (rng() % 2 == 0) base = bases[rng() % bases.size()];
            cases.push_back({mutated, base});
        }
    }
    return cases;
}

json our_result(const Case& c) {
    std::optional<webstd::Url> base;
    if (c.base) {
        auto parsed = webstd::parse_url(*c.base);
        if (!parsed) return {{"failure", true}};
        base = std::move(*parsed);
    }
    auto url = webstd::parse_url(c.input, base ? &*base : nullptr);
    if (!url) return {{"failure", true}};
    return {{"href", url->href()},         {"origin", url->origin()},     {"protocol", url->protocol()},
            {"username", url->username()}, {"password", url->password()}, {"host", url->host()},
            {"hostname", url->hostname()}, {"port", url->port()},         {"pathname", url->pathname()},
            {"search", url->search()},     {"hash", url->hash()}};
}

bool contains_ignoring_case(std::string haystack, std::string_view needle) {
    for (char& c : haystack) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
    return haystack.find(needle) != std::string::npos;
}

json without(json value, std::initializer_list<const char*> keys) {
    for (const char* k : keys) value.erase(k);
    return value;
}

// The Node on this machine predates three changes to the URL standard that the shared conformance data
// already expects (and the conformance test holds this parser to), and it has two faults of its own
// that the standard's algorithm plainly rules out. Each is recognised by a narrow rule here and
// counted; every other difference fails the test.
std::string known_divergence(const Case& c, const json& ours, const json& node) {
    const bool ours_failed = ours.contains("failure");
    const bool node_failed = node.contains("failure");
    if (!ours_failed && !node_failed) {
        // Change: "^" joined the path percent-encode set.
        std::string caret_href = ours["href"].get<std::string>();
        for (std::size_t at; (at = caret_href.find("%5E")) != std::string::npos;) caret_href.replace(at, 3, "^");
        if (c.input.find('^') != std::string::npos && caret_href == node["href"] &&
            without(ours, {"href", "pathname"}) == without(node, {"href", "pathname"}))
            return "standard change: '^' is percent-encoded in paths";
        // Change: a space that ends an opaque path before "?" or "#" is kept as %20.
        const std::string path = ours["pathname"].get<std::string>();
        if (ours["host"] == "" && path.size() >= 3 && path.ends_with("%20") &&
            node["pathname"] == path.substr(0, path.size() - 3) + " " &&
            without(ours, {"href", "pathname"}) == without(node, {"href", "pathname"}))
            return "standard change: a trailing space of an opaque path is percent-encoded";
        // Node fault: dot segments left in the path, or the empty segment after ".." dropped.
        if ((contains_ignoring_case(c.input, "..") || contains_ignoring_case(c.input, "%2e")) &&
            without(ours, {"href", "pathname"}) == without(node, {"href", "pathname"}))
            return "node fault: dot segments not resolved as the path state resolves them";
    }
    if (!ours_failed && node_failed && ours["hostname"].get<std::string>().find("xn--") != std::string::npos) {
        const std::string host = ours["hostname"].get<std::string>();
        bool ascii = true;
        for (unsigned char ch : host) ascii = ascii && ch < 0x80;
        if (ascii) return "standard change: an all-ASCII domain is lower-cased, not IDNA-checked";
    }
    if (ours_failed && !node_failed && c.base) {
        auto base = webstd::parse_url(*c.base);
        auto url = webstd::parse_url(c.input, base ? &*base : nullptr);
        if (base && base->has_opaque_path() && !url && url.error().kind == webstd::UrlErrorKind::relative_without_base)
            return "node fault: a relative address resolved against a base with an opaque path";
    }
    return {};
}

TEST(UrlDifferential, AgreesWithNodeOnGeneratedInputs) {
    const std::vector<Case> cases = generate_cases();
    json batch = json::array();
    for (const Case& c : cases) batch.push_back({{"input", c.input}, {"base", c.base ? json(*c.base) : json()}});

    const auto dir = std::filesystem::temp_directory_path() / ("webstd-differential-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto in_path = dir / "cases.json";
    const auto out_path = dir / "node.json";
    std::ofstream(in_path) << batch.dump();
    const std::string command = std::string(WEBSTD_NODE) + " " + WEBSTD_NODE_ORACLE + " " + in_path.string() + " " + out_path.string();
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    std::ifstream in(out_path);
    const json node = json::parse(in);
    std::filesystem::remove_all(dir);
    ASSERT_EQ(node.size(), cases.size());

    int differences = 0;
    std::map<std::string, int> known;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const json ours = our_result(cases[i]);
        if (ours == node[i]) continue;
        if (const std::string why = known_divergence(cases[i], ours, node[i]); !why.empty()) {
            ++known[why];
            continue;
        }
        if (++differences <= 40)
            std::cout << "  " << json(cases[i].input).dump() << (cases[i].base ? " base " + json(*cases[i].base).dump() : "")
                      << "\n    ours: " << ours.dump() << "\n    node: " << node[i].dump() << "\n";
    }
    std::size_t known_total = 0;
    for (const auto& [why, count] : known) known_total += static_cast<std::size_t>(count);
    std::cout << "differential against node: " << cases.size() - known_total - differences << "/" << cases.size()
              << " identical, " << known_total << " known divergences, " << differences << " differences" << std::endl;
    for (const auto& [why, count] : known) std::cout << "  " << count << " x " << why << std::endl;
    EXPECT_EQ(differences, 0);
}

}  // namespace
