/*
 * Decodes UTF-8 one code point at a time, replacing ill-formed input with U+FFFD, and encodes code
 * points back to bytes.
 */
#include "utf8.hpp"

namespace webstd::detail {

// Each continuation byte adds six bits: E2 82 AC starts at 2, becomes 0x82, then 0x20AC.
char32_t next_code_point(std::string_view input, std::size_t& i) {
    const auto b0 = static_cast<unsigned char>(input[i]);
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    std::size_t need = 0;
    char32_t value = 0;
    // Range allowed for the next byte. The lead byte narrows it for the second byte only, which
    // rules out overlong forms (E0, F0), surrogates (ED) and values above 10FFFF (F4).
    unsigned char low = 0x80, high = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1;
        value = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2;
        value = b0 & 0x0F;
        if (b0 == 0xE0) low = 0xA0;
        if (b0 == 0xED) high = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3;
        value = b0 & 0x07;
        if (b0 == 0xF0) low = 0x90;
        if (b0 == 0xF4) high = 0x8F;
    } else {
        ++i;
        return 0xFFFD;
    }
    std::size_t n = 1;
    bool ok = true;
    for (std::size_t k = 0; k < need; ++k) {
        if (i + n >= input.size()) {
            ok = false;
            break;
        }
        const auto b = static_cast<unsigned char>(input[i + n]);
        if (b < low || b > high) {
            ok = false;
            break;
        }
        value = (value << 6) | (b & 0x3F);
        low = 0x80;
        high = 0xBF;
        ++n;
    }
    // A byte that broke the sequence is not consumed: E2 82 41 yields U+FFFD and the next call
    // starts at 41. `n` is at least 1, so callers' loops end.
    i += n;
    return ok ? value : char32_t{0xFFFD};
}

std::u32string utf8_to_code_points(std::string_view input) {
    std::u32string out;
    out.reserve(input.size());
    for (std::size_t i = 0; i < input.size();) out.push_back(next_code_point(input, i));
    return out;
}

// Does not validate: a surrogate would be written as three bytes that `next_code_point` rejects.
void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

std::string code_points_to_utf8(std::u32string_view input) {
    std::string out;
    out.reserve(input.size());
    for (char32_t c : input) append_utf8(out, c);
    return out;
}

}  // namespace webstd::detail
