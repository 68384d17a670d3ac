#pragma once
// UTF-8 to code points and back. Header-only, so that the address library can use it without linking
// the rest of this library. Ill-formed input decodes to U+FFFD, one per maximal ill-formed
// subsequence (the Unicode standard's recommended practice, which the web's decoders follow too).
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace common {

// The code point at input[i] (i < input.size()), advancing `i` past it; none for an ill-formed
// sequence, with `i` advanced past its maximal ill-formed part.
inline std::optional<char32_t> decode_code_point(std::string_view input, std::size_t& i) {
    const auto b0 = static_cast<unsigned char>(input[i]);
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    std::size_t need = 0;
    char32_t value = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1;
        value = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2;
        value = b0 & 0x0F;
        if (b0 == 0xE0) low = 0xA0;   // no overlong three-byte forms
        if (b0 == 0xED) high = 0x9F;  // no surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3;
        value = b0 & 0x07;
        if (b0 == 0xF0) low = 0x90;   // no overlong four-byte forms
        if (b0 == 0xF4) high = 0x8F;  // nothing past U+10FFFF
    } else {
        ++i;
        return std::nullopt;
    }
    std::size_t n = 1;
    for (std::size_t k = 0; k < need; ++k, ++n) {
        if (i + n >= input.size()) {
            i += n;
            return std::nullopt;
        }
        const auto b = static_cast<unsigned char>(input[i + n]);
        if (b < low || b > high) {
            i += n;
            return std::nullopt;
        }
        value = (value << 6) | (b & 0x3F);
        low = 0x80;
        high = 0xBF;
    }
    i += n;
    return value;
}

// As decode_code_point, with U+FFFD for an ill-formed sequence.
inline char32_t next_code_point(std::string_view input, std::size_t& i) {
    return decode_code_point(input, i).value_or(U'\uFFFD');
}

inline bool is_valid_utf8(std::string_view input) {
    for (std::size_t i = 0; i < input.size();) {
        if (!decode_code_point(input, i)) return false;
    }
    return true;
}

inline std::u32string utf8_to_code_points(std::string_view input) {
    std::u32string out;
    out.reserve(input.size());
    for (std::size_t i = 0; i < input.size();) out.push_back(next_code_point(input, i));
    return out;
}

inline void append_utf8(std::string& out, char32_t c) {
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

inline std::string code_points_to_utf8(std::u32string_view input) {
    std::string out;
    out.reserve(input.size());
    for (char32_t c : input) append_utf8(out, c);
    return out;
}

}  // namespace common
