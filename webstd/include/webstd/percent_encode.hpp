#pragma once
// Percent-encoding with the code-point sets of the URL standard. Text is UTF-8; every byte at or above
// 0x80 belongs to every set, so encoding byte by byte equals encoding the code point's UTF-8 bytes.
#include <cstdint>
#include <string>
#include <string_view>

namespace webstd {

enum class EncodeSet : std::uint8_t {
    c0_control,
    fragment,
    query,
    special_query,
    path,
    userinfo,
    component,
    form_urlencoded,
};

// Whether the byte is percent-encoded under the set.
bool in_encode_set(unsigned char byte, EncodeSet set);

// Appends `input` to `out`, percent-encoding every byte in `set` as %XX with upper-case hex digits.
void percent_encode_into(std::string& out, std::string_view input, EncodeSet set);
std::string percent_encode(std::string_view input, EncodeSet set);

// Decodes every %XX with two hex digits; other bytes (a lone "%" included) pass through unchanged.
std::string percent_decode(std::string_view input);

}  // namespace webstd
