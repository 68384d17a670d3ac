#include "pattern_canonicalize.hpp"

#include "webstd/host.hpp"
#include "webstd/percent_encode.hpp"

namespace webstd::detail {
namespace {

common::unexpected<UrlPatternError> invalid(std::string_view component, std::string_view value) {
    return common::unexpected(UrlPatternError{UrlPatternErrorKind::invalid_component,
                                              "invalid " + std::string(component) + " \"" + std::string(value) + "\""});
}

// The URL parser drops tabs and newlines wherever they are.
std::string without_tabs_and_newlines(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (char c : value)
        if (c != '\t' && c != '\n' && c != '\r') out += c;
    return out;
}

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_single_dot(std::string_view s) { return s == "." || s == "%2e" || s == "%2E"; }
bool is_double_dot(std::string_view s) {
    return s == ".." || s == ".%2e" || s == ".%2E" || s == "%2e." || s == "%2E." || s == "%2e%2e" || s == "%2E%2E" ||
           s == "%2e%2E" || s == "%2E%2e";
}

}  // namespace

Canonical canonicalize_protocol(std::string_view value) {
    if (value.empty()) return std::string();
    const std::string scheme = without_tabs_and_newlines(value);
    if (scheme.empty() || !is_alpha(scheme[0])) return invalid("protocol", value);
    std::string out;
    for (char c : scheme) {
        if (!is_alpha(c) && !is_digit(c) && c != '+' && c != '-' && c != '.') return invalid("protocol", value);
        out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
    }
    return out;
}

Canonical canonicalize_username(std::string_view value) { return percent_encode(value, EncodeSet::userinfo); }
Canonical canonicalize_password(std::string_view value) { return percent_encode(value, EncodeSet::userinfo); }

Canonical canonicalize_hostname(std::string_view value, std::optional<std::string_view> protocol) {
    if (value.empty()) return std::string();
    const bool special = !protocol || protocol->empty() || is_special_scheme(*protocol);
    const std::string input = without_tabs_and_newlines(value);
    // The host ends at the first path, query or fragment delimiter; a port separator is an error.
    std::string buffer;
    bool inside_brackets = false;
    for (char c : input) {
        if (c == ':' && !inside_brackets) return invalid("hostname", value);
        if (c == '/' || c == '?' || c == '#' || (special && c == '\\')) break;
        if (c == '[') inside_brackets = true;
        if (c == ']') inside_brackets = false;
        buffer += c;
    }
    if (buffer.empty()) {
        if (special) return invalid("hostname", value);
        return std::string();
    }
    auto host = parse_host(buffer, !special);
    if (!host) return invalid("hostname", value);
    return std::move(*host);
}

Canonical canonicalize_ipv6_hostname(std::string_view value) {
    std::string out;
    for (char c : value) {
        const bool hex = is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!hex && c != '[' && c != ']' && c != ':') return invalid("IPv6 hostname", value);
        out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
    }
    return out;
}

Canonical canonicalize_port(std::string_view value, std::optional<std::string_view> protocol) {
    if (value.empty()) return std::string();
    const std::string input = without_tabs_and_newlines(value);
    // Leading digits make the port; whatever follows them is ignored, as when a port is set alone.
    std::uint32_t port = 0;
    std::size_t digits = 0;
    for (char c : input) {
        if (!is_digit(c)) break;
        port = port * 10 + static_cast<std::uint32_t>(c - '0');
        if (port > 65535) return invalid("port", value);
        ++digits;
    }
    if (digits == 0) return invalid("port", value);
    if (protocol) {
        const auto fallback = default_port(*protocol);
        if (fallback && *fallback == port) return std::string();
    }
    return std::to_string(port);
}

Canonical canonicalize_pathname(std::string_view value) {
    if (value.empty()) return std::string();
    const bool leading_slash = value[0] == '/';
    std::string input = leading_slash ? std::string() : std::string("/-");
    input += without_tabs_and_newlines(value);
    // The path state of a non-special address: '/' separates segments, dot segments are resolved.
    std::string path;
    std::string buffer;
    const auto shorten = [&path] {
        const std::size_t last = path.rfind('/');
        if (last != std::string::npos) path.resize(last);
    };
    for (std::size_t i = 1; i <= input.size(); ++i) {
        if (i == input.size() || input[i] == '/') {
            const bool slash = i < input.size();
            if (is_double_dot(buffer)) {
                shorten();
                if (!slash) path += "/";
            } else if (is_single_dot(buffer)) {
                if (!slash) path += "/";
            } else {
                path += "/";
                path += buffer;
            }
            buffer.clear();
        } else {
            percent_encode_into(buffer, std::string_view(input).substr(i, 1), EncodeSet::path);
        }
    }
    if (!leading_slash) path.erase(0, 2);
    return path;
}

Canonical canonicalize_opaque_pathname(std::string_view value) {
    if (value.empty()) return std::string();
    const std::string input = without_tabs_and_newlines(value);
    std::string out;
    for (std::size_t i = 0; i < input.size(); ++i) {
        const char c = input[i];
        if (c == '?' || c == '#') break;
        if (c == ' ' && i + 1 < input.size() && (input[i + 1] == '?' || input[i + 1] == '#')) out += "%20";
        else percent_encode_into(out, std::string_view(input).substr(i, 1), EncodeSet::c0_control);
    }
    return out;
}

Canonical canonicalize_search(std::string_view value) {
    if (value.empty()) return std::string();
    return percent_encode(without_tabs_and_newlines(value), EncodeSet::query);
}

Canonical canonicalize_hash(std::string_view value) {
    if (value.empty()) return std::string();
    return percent_encode(without_tabs_and_newlines(value), EncodeSet::fragment);
}

}  // namespace webstd::detail
