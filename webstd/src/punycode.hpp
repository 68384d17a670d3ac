#pragma once
// Punycode (RFC 3492) for internationalised domain labels, with no limit on the label's length. The
// arithmetic is bounded by 2^31 - 1, as in the URL standard's reference implementation, so a label
// whose numbers grow past it fails the same way there and here.
#include <optional>
#include <string>
#include <string_view>

namespace webstd::detail {

// The Punycode form of `label` (without the "xn--" prefix), or nothing on overflow.
std::optional<std::string> punycode_encode(std::u32string_view label);

// The code points that `encoded` (without the "xn--" prefix) stands for, or nothing when it is not
// valid Punycode or names a value beyond U+10FFFF.
std::optional<std::u32string> punycode_decode(std::string_view encoded);

}  // namespace webstd::detail
