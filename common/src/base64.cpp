/*
 * Turns bytes into padded base64 text and back, and is strict on the way back. Both directions
 * rest on one alphabet: encoding indexes it directly, and decoding uses the reverse table built
 * from it at compile time. Decoding checks the symbols, the length and the padding of the whole
 * text before it produces a byte, so its last loop can look symbols up without checking them
 * again.
 */
#include "common/base64.hpp"

#include <array>

namespace common {
namespace {

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::uint8_t not_a_symbol = 0xff;

// The table has an entry for each possible byte, so an unsigned char can index it without a range
// check. The marker 0xff cannot clash with a symbol's value, which is at most 63.
constexpr std::array<std::uint8_t, 256> make_values() {
    std::array<std::uint8_t, 256> values{};
    for (auto& v : values) v = not_a_symbol;
    for (std::uint8_t i = 0; i < 64; ++i) values[static_cast<unsigned char>(alphabet[i])] = i;
    return values;
}
constexpr auto values = make_values();

std::string invalid_symbol(unsigned char symbol, std::size_t offset) {
    return "Invalid symbol " + std::to_string(symbol) + ", offset " + std::to_string(offset) + ".";
}

}  // namespace

std::string base64_encode(std::span<const std::uint8_t> bytes) {
    std::string out;
    // Each started group of three bytes takes four characters: 4 bytes need (4 + 2) / 3 * 4 = 8.
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t n = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        out += alphabet[(n >> 18) & 63];
        out += alphabet[(n >> 12) & 63];
        out += alphabet[(n >> 6) & 63];
        out += alphabet[n & 63];
    }
    const std::size_t rest = bytes.size() - i;
    if (rest == 1) {
        // The byte sits in the top 8 of 24 bits, so the second symbol carries its last two bits
        // and four zeros: 0x4D gives 19 and 16, "TQ==".
        const std::uint32_t n = bytes[i] << 16;
        out += alphabet[(n >> 18) & 63];
        out += alphabet[(n >> 12) & 63];
        out += "==";
    } else if (rest == 2) {
        const std::uint32_t n = (bytes[i] << 16) | (bytes[i + 1] << 8);
        out += alphabet[(n >> 18) & 63];
        out += alphabet[(n >> 12) & 63];
        out += alphabet[(n >> 6) & 63];
        out += '=';
    }
    return out;
}

std::string base64_encode(std::string_view bytes) {
    return base64_encode(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

result<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
    // The symbols run up to the first "="; after it only "=" may follow.
    const std::size_t data_length = std::min(text.find('='), text.size());
    for (std::size_t i = 0; i < data_length; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (values[c] == not_a_symbol) return fail(invalid_symbol(c, i));
    }
    for (std::size_t i = data_length; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c != '=') return fail(invalid_symbol(c, i));
    }
    // One symbol alone carries only six bits: no byte can end there.
    if (data_length % 4 == 1) return fail("Invalid input length: " + std::to_string(text.size()));
    const std::size_t padding = text.size() - data_length;
    // Two symbols in the last group need two "=", three need one and a full group none, so text
    // with its padding left off is refused.
    if (padding != (4 - data_length % 4) % 4) return fail("Invalid padding");

    std::vector<std::uint8_t> out;
    out.reserve(data_length / 4 * 3 + 2);
    std::uint32_t accumulator = 0;
    int bits = 0;
    for (std::size_t i = 0; i < data_length; ++i) {
        // Bits not yet written out stay at the low end. For "TQ==", 19 and then 16 make 1232 in 12
        // bits; shifting right by 4 gives 0x4D, and the mask keeps the other 4 bits.
        accumulator = (accumulator << 6) | values[static_cast<unsigned char>(text[i])];
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<std::uint8_t>(accumulator >> bits));
            accumulator &= (1u << bits) - 1;
        }
    }
    // Bits left over in the last symbol must be zero, or two texts would decode to the same bytes.
    if (bits > 0 && accumulator != 0) {
        const auto last = static_cast<unsigned char>(text[data_length - 1]);
        return fail("Invalid last symbol " + std::to_string(last) + ", offset " + std::to_string(data_length - 1) +
                    ".");
    }
    return out;
}

}  // namespace common
