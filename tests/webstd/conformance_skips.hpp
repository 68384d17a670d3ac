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

// No case is skipped at present; the empty entry keeps the list well-formed.
inline constexpr SkippedCase skipped_cases[] = {
    {"", "", ""},
};

inline std::string_view skip_reason(std::string_view file, std::string_view input) {
    for (const auto& skip : skipped_cases)
        if (!skip.file.empty() && skip.file == file && skip.input == input) return skip.reason;
    return {};
}

}  // namespace webstd_test
