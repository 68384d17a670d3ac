#pragma once
// Splits pattern text into tokens: fixed characters, escapes, names (":id"), custom regular
// expressions ("(\\d+)"), wildcards, modifiers and group braces.
#include "common/expected.hpp"
#include "webstd/url_pattern.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace webstd::detail {

enum class TokenType : std::uint8_t {
    open,    // {
    close,   // }
    regexp,  // (...)
    name,    // :name
    character,
    escaped_character,
    other_modifier,  // ? or +
    asterisk,
    end,
    invalid_character,
};

struct Token {
    TokenType type;
    std::size_t index;  // code-point offset of the token in the input
    std::string value;  // UTF-8
};

enum class TokenizePolicy : std::uint8_t { strict, lenient };

common::expected<std::vector<Token>, UrlPatternError> tokenize(std::u32string_view input, TokenizePolicy policy);

// Whether the code point may start (first) or continue a group name.
bool is_valid_name_code_point(char32_t c, bool first);

}  // namespace webstd::detail
