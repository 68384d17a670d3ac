/*
 * Writes one argument for the Exec line of a desktop entry, quoting and escaping it only where
 * needed.
 */
#include "platform/xdg.desktop_entry.hpp"

#include <algorithm>

namespace platform {
namespace {

bool needs_quotes(char c) {
    constexpr std::string_view reserved = " \t\n\"'\\><~|&;$*?#()`";
    // Where char is signed, UTF-8 bytes are negative and would pass for control characters.
    const auto byte = static_cast<unsigned char>(c);
    return reserved.find(c) != std::string_view::npos || byte < 0x20 || byte == 0x7f;
}

}  // namespace

std::string exec_argument(std::string_view argument) {
    // An empty argument must become "" or it would vanish; 50% needs no quotes and becomes 50%%.
    const bool quoted = argument.empty() || std::any_of(argument.begin(), argument.end(), needs_quotes);
    std::string out;
    out.reserve(argument.size() + 2);
    if (quoted) out += '"';
    for (const char c : argument) {
        if (quoted && (c == '"' || c == '`' || c == '$' || c == '\\')) out += '\\';
        if (c == '%') out += '%';
        out += c;
    }
    if (quoted) out += '"';
    return out;
}

}  // namespace platform
