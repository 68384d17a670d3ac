// Differential test: thousands of generated addresses (mutations of the shared test inputs, with and
// without a base) parsed here and by the URL standard's reference implementation (whatwg-url) in one
// batch; every difference fails (none is known).
#include "reference_oracle.hpp"
#include "wpt_data.hpp"
#include "webstd/url.hpp"

#include "common/utf8.hpp"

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

// One entry of the batch. An unset base means the input is parsed on its own and travels to the
// reference as JSON null; this is distinct from a base that is present but empty.
struct Case {
    std::string input;
    std::optional<std::string> base;
};

// Code points that steer the parser into its less travelled states; the last ones were assigned in
// Unicode 16 and 17 (a Cyrillic capital that maps, a Garay letter, a CJK ideograph).
const std::u32string interesting =
    U"/\\?#@:%.[]  \t09aZ-_~!$&'()*+,;=<>^`{|}\"\u00e9\u00df\u0130\u200d\u3002\uff0e\ufffd\U0001F600"
    U"\u1C89\U00010D50\U00032931\u0627\u0301";
// Sequences that single-character edits would rarely assemble by chance. Case 3 of mutate inserts
// one of them whole, at any position.
const std::u32string fragments[] = {U"%2e", U"%2E%2e", U"..", U"//", U"\\\\", U"%00", U"%41", U"0x7f", U"[::1]",
                                    U"xn--", U"@@", U"::", U"C|", U"/c:", U"?#", U"%zz", U"1.2.3.4", U"%ef%bc%8e",
                                    // Labels long enough that their Punycode runs past a thousand code points.
                                    std::u32string(1200, U'\u00e9').append(U"."),
                                    std::u32string(U"a").append(700, U'\U00032931').append(U"\u00df")};

// Applies one to three edits, each working on the result of the one before. An edit can turn out
// to do nothing, so the returned text may equal the input.
std::u32string mutate(std::u32string s, std::mt19937& rng) {
    const int edits = 1 + static_cast<int>(rng() % 3);
    for (int e = 0; e < edits; ++e) {
        // The position runs from 0 to the size inclusive, so insertions can also append. That is
        // why the cases that erase or overwrite a code point first check that one exists there.
        const std::size_t at = s.empty() ? 0 : rng() % (s.size() + 1);
        switch (rng() % 6) {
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
                // Uppercases ASCII letters only: 'a' is 97 and becomes 65, 'A'. Other code points
                // stay as they are.
                if (at < s.size()) s[at] = (s[at] >= 'a' && s[at] <= 'z') ? s[at] - 32 : s[at];
                break;
            case 5:
                // Position 0 empties the text, while a position equal to the size keeps all of it.
                s = s.substr(0, at);
                break;
        }
    }
    return s;
}

// The seed is fixed and the generator's sequence is laid down by the C++ standard, so the same
// test data gives the same cases on each run. Adding, removing or reordering a draw changes the
// cases that come after it.
std::vector<Case> generate_cases() {
    std::vector<std::string> inputs;
    std::vector<std::string> bases;
    for (const json& c : webstd_test::load_wpt("urltestdata.json")) {
        if (!c.is_object()) continue;
        inputs.push_back(c["input"].get<std::string>());
        // Repeated bases are kept, so a base that is frequent in the data is also drawn more
        // often.
        if (c.contains("base") && c["base"].is_string()) bases.push_back(c["base"].get<std::string>());
    }
    bases.push_back("https://example.com/a/b?q#f");
    bases.push_back("file:///C:/dir/file");
    bases.push_back("sc://host/dir/");
    std::mt19937 rng(20260701);
    std::vector<Case> cases;
    for (int round = 0; round < 6; ++round) {
        for (const std::string& input : inputs) {
            // Edits work on code points rather than bytes, so none of them lands inside a
            // multi-byte UTF-8 sequence.
            const std::string mutated = common::code_points_to_utf8(mutate(common::utf8_to_code_points(input), rng));
            std::optional<std::string> base;
            // About half of the cases get a base, drawn independently of the one the input had in
            // the data.
            if (rng() % 2 == 0) base = bases[rng() % bases.size()];
            cases.push_back({mutated, base});
        }
    }
    return cases;
}

// Gives an object with the same keys as the reference's answer, because the two are compared as
// whole values. A base that does not parse fails the case even when the input is absolute and
// would not need it.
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

TEST(UrlDifferential, AgreesWithTheReferenceOnGeneratedInputs) {
    const std::vector<Case> cases = generate_cases();
    json batch = json::array();
    for (const Case& c : cases) batch.push_back({{"input", c.input}, {"base", c.base ? json(*c.base) : json()}});

    const json reference = webstd_test::run_reference_oracle(WEBSTD_URL_ORACLE, batch);
    // Results are paired with cases by index, so a size mismatch has to stop the test before the
    // loop reads past the end.
    ASSERT_EQ(reference.size(), cases.size());

    int differences = 0;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const json ours = our_result(cases[i]);
        if (ours == reference[i]) continue;
        // Every difference is counted, but only the first 40 are printed.
        if (++differences <= 40)
            std::cout << "  " << json(cases[i].input).dump()
                      << (cases[i].base ? " base " + json(*cases[i].base).dump() : "") << "\n    ours: " << ours.dump()
                      << "\n    reference: " << reference[i].dump() << "\n";
    }
    std::cout << "differential against whatwg-url: " << cases.size() - differences << "/" << cases.size()
              << " identical, " << differences << " differences" << std::endl;
    EXPECT_EQ(differences, 0);
}

}  // namespace
