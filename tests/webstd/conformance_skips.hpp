#pragma once
// The one list of conformance cases that are skipped, each with its reason. A case is named by its
// data file and its input text (for pattern cases, the JSON text of the pattern argument list).
#include <string_view>

namespace webstd_test {

struct SkippedCase {
    std::string_view file;
    std::string_view input;
    std::string_view reason;
};

inline constexpr SkippedCase skipped_cases[] = {
    // Three IDNA inputs, as UTF-8 bytes, that begin with U+32931 or U+32B9A (CJK ideographs).
    {"IdnaTestV2.json", "\xf0""\xb2""\xa4""\xb1""20.\xe9""\x9f""\xb3"".\xea""\xa1""\xa6""1.",
     "a code point assigned after the Unicode version of the system's IDNA tables, which disallow it"},
    {"IdnaTestV2.json", "\xf0""\xb2""\xae""\x9a""9\xea""\x8d""\xa9""\xe1""\x9f""\x93"".ss",
     "a code point assigned after the Unicode version of the system's IDNA tables, which disallow it"},
    {"IdnaTestV2.json", "\xf0""\xb2""\xae""\x9a""9\xea""\x8d""\xa9""\xe1""\x9f""\x93"".SS",
     "a code point assigned after the Unicode version of the system's IDNA tables, which disallow it"},
};

inline std::string_view skip_reason(std::string_view file, std::string_view input) {
    for (const auto& skip : skipped_cases)
        if (!skip.file.empty() && skip.file == file && skip.input == input) return skip.reason;
    return {};
}

}  // namespace webstd_test
