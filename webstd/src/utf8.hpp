#pragma once
// UTF-8 to code points and back, for the pattern code that counts in code points and for IDNA. Ill-formed input
// decodes to U+FFFD, one per maximal ill-formed subsequence.
#include <string>
#include <string_view>

namespace webstd::detail {

// The code point at input[i] (i < input.size()), advancing `i` past it.
char32_t next_code_point(std::string_view input, std::size_t& i);
std::u32string utf8_to_code_points(std::string_view input);
void append_utf8(std::string& out, char32_t code_point);
std::string code_points_to_utf8(std::u32string_view input);

}  // namespace webstd::detail
