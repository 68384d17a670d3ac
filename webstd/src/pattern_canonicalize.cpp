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

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_single_dot(std::string_view s) { return s == "." || s == "%2e" || s == "%2E"; }
bool is_double_dot(std::string_view s) {
    return s == ".." || s == ".%2e" || s == ".%2E" || s == "%2e." || s == "%2E." || s == "%2e%2e" || s == "%2E%2E" ||
           s == "%2e%2E" || s == "%2E%2e";
}

}  // namespace

Canonical canonicalize_protocol(std::string_view value) {
    if (value.empty()) return std::string();
    // The scheme is whatever the URL parser takes from the value followed by an authority, so leading
    // controls and spaces are dropped, and "data:abc" gives "data" (the rest becomes its path).
    auto parsed = parse_url(std::string(value) + "://dummy.invalid/");
    if (!parsed) return invalid("protocol", value);
    return parsed->scheme();
}

Canonical canonicalize_username(std::string_view value) { return percent_encode(value, EncodeSet::userinfo); }
Canonical canonicalize_password(std::string_view value) { return percent_encode(value, EncodeSet::userinfo); }

Canonical canonicalize_hostname(std::string_view value) {
    if (value.empty()) return std::string();
    const std::string input = without_tabs_and_newlines(value);
    // The host state of a special address: the host ends at the first path, query or fragment
    // delimiter (a backslash included), a port separator is an error, and the host is a domain (or an IP
    // address) whatever the protocol, as the host of the special placeholder address it is set on.
    std::string buffer;
    bool inside_brackets = false;
    for (char c : input) {
        if (c == ':' && !inside_brackets) return invalid("hostname", value);
        if (c == '/' || c == '?' || c == '#' || c == '\\') break;
        if (c == '[') inside_brackets = true;
        if (c == ']') inside_brackets = false;
        buffer += c;
    }
    if (buffer.empty()) return invalid("hostname", value);
    auto host = parse_host(buffer, false);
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
    // The path state of a special address: '/' and a backslash separate segments, dot segments are resolved,
    // and '?' and '#' are path characters (percent-encoded).
    std::string path;
    std::string buffer;
    const auto shorten = [&path] {
        const std::size_t last = path.rfind('/');
        if (last != std::string::npos) path.resize(last);
    };
    for (std::size_t i = 1; i <= input.size(); ++i) {
        if (i == input.size() || input[i] == '/' || input[i] == '\\') {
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
        if (c == ' ' && i + 1 < input.size() && (input[i + 1] == '?' || input[i + 1] == '#'))
            out += "%20";
        else
            percent_encode_into(out, std::string_view(input).substr(i, 1), EncodeSet::c0_control);
    }
    return out;
}

Canonical canonicalize_search(std::string_view value) {
    if (value.empty()) return std::string();
    // The query of a special address, whose set also encodes "'".
    return percent_encode(without_tabs_and_newlines(value), EncodeSet::special_query);
}

Canonical canonicalize_hash(std::string_view value) {
    if (value.empty()) return std::string();
    return percent_encode(without_tabs_and_newlines(value), EncodeSet::fragment);
}

}  // namespace webstd::detail
