#pragma once
// One compiled component of a URL pattern: its normalised pattern text, its regular expression and
// the names of its groups.
#include "pattern_parser.hpp"
#include "pattern_regex.hpp"

#include <string>
#include <vector>

namespace webstd::detail {

struct Component {
    std::string pattern;
    PatternRegex regex;
    std::vector<std::string> group_names;
    bool has_regexp_groups = false;
};

common::expected<Component, UrlPatternError> compile_component(std::string_view input, const EncodingCallback& encode,
                                                               const PatternOptions& options);

// Whether the protocol component matches any of the special schemes.
bool matches_a_special_scheme(const Component& protocol);

PatternOptions default_options();
PatternOptions hostname_options();
PatternOptions pathname_options();

}  // namespace webstd::detail
