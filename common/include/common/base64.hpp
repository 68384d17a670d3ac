#pragma once
// Base64 with the standard alphabet and "=" padding (RFC 4648, section 4). The decoder is strict:
// it accepts only canonical text (no whitespace, padding exactly where it belongs, no stray bits in
// the last symbol) and names the first fault it meets.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/expected.hpp"

namespace common {

std::string base64_encode(std::span<const std::uint8_t> bytes);
std::string base64_encode(std::string_view bytes);

// Failure texts: "Invalid symbol {}, offset {}.", "Invalid input length: {}",
// "Invalid last symbol {}, offset {}." and "Invalid padding"; a symbol is written as its byte value.
result<std::vector<std::uint8_t>> base64_decode(std::string_view text);

}  // namespace common
