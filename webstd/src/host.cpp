/*
 * Parses the host of a URL and returns its normal text form or an error kind. parse_host() picks
 * the path: brackets lead to the IPv6 parser and serialiser, an opaque host is checked and
 * percent-encoded, and the rest is decoded, converted to an ASCII domain and checked byte by byte.
 * A domain whose last part looks numeric must then parse as IPv4. Addresses pass through their
 * numeric value, so different spellings of one address end in the same text.
 */
#include "webstd/host.hpp"

#include "webstd/idna.hpp"
#include "webstd/percent_encode.hpp"

#include <array>
#include <charconv>

namespace webstd {
namespace {

using common::unexpected;

// The length is given because the first byte is NUL; without it the view would end there and be
// empty.
constexpr std::string_view forbidden_host_bytes{"\0\t\n\r #/:<>?@[\\]^|", 17};

// Per byte: 1 where no host may hold it, 2 where only a domain may not.
constexpr std::array<std::uint8_t, 256> make_forbidden_table() {
    std::array<std::uint8_t, 256> table{};
    // The marks of 2 go in first, so the last loop can turn NUL, tab, newline and carriage return
    // into 1.
    for (int c = 0; c < 0x20; ++c) table[static_cast<std::size_t>(c)] = 2;
    table['%'] = 2;
    table[0x7F] = 2;
    for (char c : forbidden_host_bytes) table[static_cast<unsigned char>(c)] = 1;
    return table;
}

constexpr std::array<std::uint8_t, 256> forbidden_table = make_forbidden_table();

bool is_forbidden_host_byte(unsigned char c) { return forbidden_table[c] == 1; }
bool is_forbidden_domain_byte(unsigned char c) { return forbidden_table[c] != 0; }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// One dotted part of an IPv4 address in decimal, octal ("0" prefix) or hex ("0x" prefix). Values
// saturate just above 2^32, which is already too large for any part, so long inputs cannot overflow.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view input) {
    if (input.empty()) return std::nullopt;
    int radix = 10;
    if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
        input.remove_prefix(2);
        radix = 16;
    } else if (input.size() >= 2 && input[0] == '0') {
        input.remove_prefix(1);
        radix = 8;
    }
    // Only a bare "0x" gets here, and it counts as zero. A single "0" is read as decimal, and "00"
    // keeps one octal digit.
    if (input.empty()) return 0;
    constexpr std::uint64_t ceiling = (std::uint64_t{1} << 32) + 1;
    std::uint64_t value = 0;
    for (char c : input) {
        int digit = -1;
        if (radix == 16)
            digit = hex_value(c);
        else if (is_digit(c))
            digit = c - '0';
        if (digit < 0 || digit >= radix) return std::nullopt;
        value = value * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(digit);
        if (value > ceiling) value = ceiling;
    }
    return value;
}

common::expected<std::string, UrlErrorKind> parse_opaque_host(std::string_view input) {
    for (unsigned char c : input)
        if (is_forbidden_host_byte(c)) return unexpected(UrlErrorKind::invalid_host_character);
    return percent_encode(input, EncodeSet::c0_control);
}

}  // namespace

bool ends_in_a_number(std::string_view domain) {
    if (!domain.empty() && domain.back() == '.') {
        domain.remove_suffix(1);
        // A single empty part ("." alone, or "") is not a number.
        if (domain.empty()) return false;
    }
    const std::size_t dot = domain.rfind('.');
    const std::string_view last = dot == std::string_view::npos ? domain : domain.substr(dot + 1);
    // Every number, decimal, octal or hexadecimal ("0x"), starts with a digit.
    if (last.empty() || !is_digit(last[0])) return false;
    bool all_digits = true;
    for (char c : last) all_digits = all_digits && is_digit(c);
    if (all_digits) return true;
    return parse_ipv4_number(last).has_value();
}

common::expected<std::uint32_t, UrlErrorKind> parse_ipv4(std::string_view input) {
    std::array<std::uint64_t, 4> numbers{};
    std::size_t count = 0;
    if (!input.empty() && input.back() == '.') input.remove_suffix(1);
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = input.find('.', start);
        const std::string_view part =
            input.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        // Stops a fifth part before it could be written past the array.
        if (count == 4) return unexpected(UrlErrorKind::invalid_ipv4);
        const auto number = parse_ipv4_number(part);
        // An empty part fails here, so "1..2" and an empty input are refused and count is at least
        // 1 after the loop.
        if (!number) return unexpected(UrlErrorKind::invalid_ipv4);
        numbers[count++] = *number;
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    for (std::size_t i = 0; i + 1 < count; ++i)
        if (numbers[i] > 255) return unexpected(UrlErrorKind::invalid_ipv4);
    // The last part fills the bytes the others leave over: with two parts it may reach 2^24 - 1,
    // with four only 255. "127.1" gives (127 << 24) + 1, which is 127.0.0.1.
    const std::uint64_t last = numbers[count - 1];
    if (last >= (std::uint64_t{1} << (8 * (5 - count)))) return unexpected(UrlErrorKind::invalid_ipv4);
    std::uint64_t address = last;
    for (std::size_t i = 0; i + 1 < count; ++i) address += numbers[i] << (8 * (3 - i));
    return static_cast<std::uint32_t>(address);
}

std::string serialize_ipv4(std::uint32_t address) {
    std::string out;
    for (int shift = 24; shift >= 0; shift -= 8) {
        out += std::to_string((address >> shift) & 0xFF);
        if (shift != 0) out += '.';
    }
    return out;
}

common::expected<std::array<std::uint16_t, 8>, UrlErrorKind> parse_ipv6(std::string_view input) {
    std::array<std::uint16_t, 8> address{};
    int piece_index = 0;
    // Index of the piece right after "::", or -1 while none was seen. The "::" itself takes up one
    // zero piece.
    int compress = -1;
    std::size_t pointer = 0;
    // Gives -1 past the end. The cast keeps bytes from 0x80 up from turning negative and passing
    // for the end.
    const auto at = [&](std::size_t i) -> int { return i < input.size() ? static_cast<unsigned char>(input[i]) : -1; };
    const auto failure = unexpected(UrlErrorKind::invalid_ipv6);

    if (at(pointer) == ':') {
        if (at(pointer + 1) != ':') return failure;
        pointer += 2;
        ++piece_index;
        compress = piece_index;
    }
    while (at(pointer) != -1) {
        if (piece_index == 8) return failure;
        // The separator after a piece is consumed further down, so a ':' here completes a "::".
        // Only one is allowed, as two would leave the number of zeros in each open.
        if (at(pointer) == ':') {
            if (compress != -1) return failure;
            ++pointer;
            ++piece_index;
            compress = piece_index;
            continue;
        }
        unsigned value = 0;
        int length = 0;
        while (length < 4 && at(pointer) != -1 && hex_value(static_cast<char>(at(pointer))) >= 0) {
            value = value * 16 + static_cast<unsigned>(hex_value(static_cast<char>(at(pointer))));
            ++pointer;
            ++length;
        }
        // The digits just read as hex are the first decimal part of an embedded IPv4 address, so
        // the pointer goes back to read them again. The address fills two pieces, hence the limit
        // of 6.
        if (at(pointer) == '.') {
            if (length == 0) return failure;
            pointer -= static_cast<std::size_t>(length);
            if (piece_index > 6) return failure;
            int numbers_seen = 0;
            while (at(pointer) != -1) {
                int ipv4_piece = -1;
                if (numbers_seen > 0) {
                    if (at(pointer) == '.' && numbers_seen < 4)
                        ++pointer;
                    else
                        return failure;
                }
                if (at(pointer) == -1 || !is_digit(static_cast<char>(at(pointer)))) return failure;
                while (at(pointer) != -1 && is_digit(static_cast<char>(at(pointer)))) {
                    const int number = at(pointer) - '0';
                    // After a leading 0 no further digit is taken, so "0" passes and "01" does
                    // not. Testing the limit at each digit keeps the value small.
                    if (ipv4_piece == -1)
                        ipv4_piece = number;
                    else if (ipv4_piece == 0)
                        return failure;
                    else
                        ipv4_piece = ipv4_piece * 10 + number;
                    if (ipv4_piece > 255) return failure;
                    ++pointer;
                }
                // Two decimal parts share one piece: 192 and then 168 give 192 * 256 + 168, or
                // 0xC0A8.
                address[piece_index] = static_cast<std::uint16_t>(address[piece_index] * 0x100 + ipv4_piece);
                ++numbers_seen;
                if (numbers_seen == 2 || numbers_seen == 4) ++piece_index;
            }
            if (numbers_seen != 4) return failure;
            break;
        }
        if (at(pointer) == ':') {
            ++pointer;
            if (at(pointer) == -1) return failure;
        } else if (at(pointer) != -1) {
            return failure;
        }
        address[piece_index] = static_cast<std::uint16_t>(value);
        ++piece_index;
    }
    if (compress != -1) {
        // Moves the pieces after "::" to the end, last one first. "1::2:3" is held as 1, 0, 2, 3
        // with compress 2 and swaps 2; the 3 goes to index 7 and the 2 to index 6, with zeros left
        // between.
        int swaps = piece_index - compress;
        piece_index = 7;
        while (piece_index != 0 && swaps > 0) {
            std::swap(address[piece_index], address[compress + swaps - 1]);
            --piece_index;
            --swaps;
        }
    } else if (piece_index != 8) {
        return failure;
    }
    return address;
}

std::string serialize_ipv6(const std::array<std::uint16_t, 8>& pieces) {
    // The first longest run of two or more zero pieces becomes "::".
    int compress = -1;
    int best = 1;
    for (int i = 0; i < 8;) {
        if (pieces[i] != 0) {
            ++i;
            continue;
        }
        int j = i;
        while (j < 8 && pieces[j] == 0) ++j;
        if (j - i > best) {
            best = j - i;
            compress = i;
        }
        i = j;
    }
    std::string out = "[";
    bool ignore_zero = false;
    for (int i = 0; i < 8; ++i) {
        if (ignore_zero && pieces[i] == 0) continue;
        ignore_zero = false;
        if (compress == i) {
            // The piece before has already written one ':', so one more completes the pair; at
            // index 0 both are still missing.
            out += i == 0 ? "::" : ":";
            ignore_zero = true;
            continue;
        }
        char buffer[8];
        const auto end = std::to_chars(buffer, buffer + sizeof buffer, pieces[i], 16).ptr;
        out.append(buffer, end);
        if (i != 7) out += ':';
    }
    out += ']';
    return out;
}

common::expected<std::string, UrlErrorKind> parse_host(std::string_view input, bool is_opaque) {
    if (!input.empty() && input.front() == '[') {
        if (input.back() != ']' || input.size() < 2) return unexpected(UrlErrorKind::invalid_ipv6);
        auto address = parse_ipv6(input.substr(1, input.size() - 2));
        if (!address) return unexpected(address.error());
        return serialize_ipv6(*address);
    }
    if (is_opaque) return parse_opaque_host(input);

    const bool has_escapes = input.find('%') != std::string_view::npos;
    auto ascii = has_escapes ? domain_to_ascii(percent_decode(input)) : domain_to_ascii(input);
    if (!ascii) return unexpected(UrlErrorKind::invalid_idn);
    // Runs on the converted name, because decoding can bring in bytes the input did not show:
    // "a%2Fb" becomes "a/b" and is refused.
    for (unsigned char c : *ascii)
        if (is_forbidden_domain_byte(c)) return unexpected(UrlErrorKind::invalid_domain_character);
    if (ends_in_a_number(*ascii)) {
        auto address = parse_ipv4(*ascii);
        if (!address) return unexpected(address.error());
        return serialize_ipv4(*address);
    }
    return std::move(*ascii);
}

}  // namespace webstd
