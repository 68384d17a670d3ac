/*
 * Parses one component's pattern text into parts, then derives both the regular expression and the
 * normalised pattern text from those same parts; the first step to fail returns its error.
 */
#include "pattern_component.hpp"

namespace webstd::detail {

PatternOptions default_options() { return PatternOptions{"", "", false}; }
PatternOptions hostname_options() { return PatternOptions{".", "", false}; }
PatternOptions pathname_options() { return PatternOptions{"/", "/", false}; }

common::expected<Component, UrlPatternError> compile_component(std::string_view input, const EncodingCallback& encode,
                                                               const PatternOptions& options) {
    auto parts = parse_pattern(input, options, encode);
    if (!parts) return common::unexpected(parts.error());
    // Parsing and both generators must get the same options, since wildcard parts carry no regexp
    // text of their own.
    RegexpAndNames generated = generate_regexp(*parts, options);
    auto regex = PatternRegex::compile(generated.regexp, options.ignore_case);
    if (!regex) return common::unexpected(regex.error());
    Component component{generate_pattern_string(*parts, options), std::move(*regex), std::move(generated.names), false};
    // A group written as (.*) is parsed to a full wildcard, so it leaves this flag alone, while
    // (\d+) sets it.
    for (const Part& part : *parts)
        if (part.type == PartType::regexp) component.has_regexp_groups = true;
    return component;
}

bool matches_a_special_scheme(const Component& protocol) {
    for (std::string_view scheme : {"ftp", "file", "http", "https", "ws", "wss"})
        if (protocol.regex.matches(scheme)) return true;
    return false;
}

}  // namespace webstd::detail
