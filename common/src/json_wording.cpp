/*
 * Builds the texts that say what was wrong with a JSON value. The wording of a wrong type starts
 * from the value's stored type and passes strings through the quoting function and doubles through
 * the float formatter, so both look the same wherever they appear. Nothing here keeps state
 * between calls.
 */
#include "common/json_wording.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "common/utf8.hpp"

namespace common {
namespace {

// Characters that would be invisible or would move text around when the message is shown: control
// characters, line and paragraph separators, and the common invisible formatting characters
// (soft hyphen, zero-width and direction marks, byte-order mark).
bool shown_escaped(char32_t code) {
    return code < 0x20 || (code >= 0x7F && code <= 0x9F) || code == 0xAD || (code >= 0x200B && code <= 0x200F) ||
           (code >= 0x2028 && code <= 0x202E) || (code >= 0x2060 && code <= 0x2064) ||
           (code >= 0x2066 && code <= 0x206F) || code == 0xFEFF;
}

// The value is read in the signedness it is stored in: 18446744073709551615 read as signed would
// print as -1.
std::string integer_text(const nlohmann::json& value) {
    return value.is_number_unsigned() ? std::to_string(value.get<std::uint64_t>())
                                      : std::to_string(value.get<std::int64_t>());
}

}  // namespace

std::string quote_text(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    for (std::size_t at = 0; at < text.size();) {
        // Decoding by code point lets characters of several bytes be tested as a whole. Ill-formed
        // bytes come back as U+FFFD, so the result is valid UTF-8 whatever the input.
        const char32_t code = next_code_point(text, at);
        switch (code) {
            case U'\t':
                out += "\\t";
                break;
            case U'\r':
                out += "\\r";
                break;
            case U'\n':
                out += "\\n";
                break;
            case U'\0':
                out += "\\0";
                break;
            case U'\\':
                out += "\\\\";
                break;
            case U'"':
                out += "\\\"";
                break;
            default:
                if (shown_escaped(code)) {
                    char buffer[16];
                    std::snprintf(buffer, sizeof buffer, "\\u{%x}", static_cast<unsigned>(code));
                    out += buffer;
                } else {
                    append_utf8(out, code);
                }
        }
    }
    out += '"';
    return out;
}

std::string format_float(double value) {
    // JSON carries no infinities or NaN; these only keep the function total.
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";

    // The shortest digits that read back as the same double, from the scientific form "d.ddde±xx".
    char buffer[64];
    // Without a precision argument, to_chars picks the shortest digits that round-trip. A double
    // in this form needs far less than 64 characters, so the call cannot run out of room.
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific).ptr;
    const std::string_view scientific(buffer, static_cast<std::size_t>(end - buffer));

    std::string out;
    std::size_t at = 0;
    if (scientific[at] == '-') {
        out += '-';
        ++at;
    }
    const std::size_t e_at = scientific.find('e');
    std::string digits;
    for (std::size_t i = at; i < e_at; ++i) {
        if (scientific[i] != '.') digits += scientific[i];
    }
    int exponent = 0;
    std::string_view exponent_text = scientific.substr(e_at + 1);
    // from_chars accepts a minus sign but not a plus, and to_chars writes "e+02".
    if (!exponent_text.empty() && exponent_text.front() == '+') exponent_text.remove_prefix(1);
    std::from_chars(exponent_text.data(), exponent_text.data() + exponent_text.size(), exponent);

    const int length = static_cast<int>(digits.size());
    // The layout depends on this position alone. 100 arrives as "1e+02": digits "1", point 3,
    // zeros 2. 1.5 has digits "15", point 1 and zeros -1.
    const int point = exponent + 1;  // where the decimal point falls, counted from the first digit
    const int zeros = point - length;
    // A whole number: the digits are filled up with zeros to the decimal point, "1" and "00"
    // giving "100.0". Zero itself has digits "0" and point 1 and becomes "0.0".
    if (zeros >= 0 && point <= 16) {
        out += digits;
        out.append(static_cast<std::size_t>(zeros), '0');
        out += ".0";
    } else if (point > 0 && point <= 16) {
        out += digits.substr(0, static_cast<std::size_t>(point));
        out += '.';
        out += digits.substr(static_cast<std::size_t>(point));
    } else if (point > -5 && point <= 0) {
        // Small fractions get their leading zeros back: 0.0001 has point -3, so three zeros go
        // before the "1". The smallest power of ten written this way is 0.00001, with point -4.
        out += "0.";
        out.append(static_cast<std::size_t>(-point), '0');
        out += digits;
    } else {
        // Everything larger or smaller keeps an exponent, without a plus sign or leading zeros:
        // 1e16 has point 17 and gives "1e16", 1.5e-07 gives "1.5e-7".
        out += digits.front();
        if (length > 1) {
            out += '.';
            out += digits.substr(1);
        }
        out += 'e';
        out += std::to_string(point - 1);
    }
    return out;
}

std::string describe_unexpected(const nlohmann::json& value) {
    switch (value.type()) {
        case nlohmann::json::value_t::string:
            return "string " + quote_text(value.get_ref<const std::string&>());
        case nlohmann::json::value_t::number_unsigned:
        case nlohmann::json::value_t::number_integer:
            return "integer `" + integer_text(value) + "`";
        case nlohmann::json::value_t::number_float:
            return "floating point `" + format_float(value.get<double>()) + "`";
        case nlohmann::json::value_t::boolean:
            return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
        case nlohmann::json::value_t::null:
            return "null";
        case nlohmann::json::value_t::array:
            return "sequence";
        case nlohmann::json::value_t::object:
            return "map";
        case nlohmann::json::value_t::binary:
            return "byte array";
        // The library uses this type for the result of a failed parse that does not throw; it
        // holds no value to describe.
        case nlohmann::json::value_t::discarded:
            break;
    }
    return "unexpected value";
}

std::string invalid_type(const nlohmann::json& found, std::string_view expected) {
    return "invalid type: " + describe_unexpected(found) + ", expected " + std::string(expected);
}

std::string invalid_length(std::size_t length, std::string_view expected) {
    return "invalid length " + std::to_string(length) + ", expected " + std::string(expected);
}

std::string missing_field(std::string_view field) { return "missing field `" + std::string(field) + "`"; }

}  // namespace common
