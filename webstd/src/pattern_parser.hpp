#pragma once
// Pattern text to a list of parts (fixed text, named or numbered groups with their regular expression,
// prefix, suffix and modifier), and back from parts to a regular expression and to normalised text.
#include "common/expected.hpp"
#include "webstd/url_pattern.hpp"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace webstd::detail {

enum class PartType : std::uint8_t { fixed_text, regexp, segment_wildcard, full_wildcard };
enum class PartModifier : std::uint8_t { none, optional, zero_or_more, one_or_more };

struct Part {
    PartType type;
    std::string value;  // the fixed text, or the custom regular expression
    PartModifier modifier = PartModifier::none;
    std::string name;
    std::string prefix;
    std::string suffix;
};

struct PatternOptions {
    std::string delimiter;  // one code point or empty
    std::string prefix;     // one code point or empty
    bool ignore_case = false;
};

// Canonicalises a fixed piece of a component; fails when the piece is not valid there.
using EncodingCallback = std::function<common::expected<std::string, UrlPatternError>(std::string_view)>;

common::expected<std::vector<Part>, UrlPatternError> parse_pattern(std::string_view input,
                                                                   const PatternOptions& options,
                                                                   const EncodingCallback& encode);

struct RegexpAndNames {
    std::string regexp;
    std::vector<std::string> names;
};
RegexpAndNames generate_regexp(const std::vector<Part>& parts, const PatternOptions& options);
std::string generate_pattern_string(const std::vector<Part>& parts, const PatternOptions& options);

std::string escape_pattern_string(std::string_view input);
std::string escape_regexp_string(std::string_view input);

}  // namespace webstd::detail
