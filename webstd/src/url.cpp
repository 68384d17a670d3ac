/*
 * Turns the stored parts of a parsed URL back into text and answers questions about schemes.
 * Parsing fills the parts first, then serialize() joins them into href_, so href_ is up to date
 * only while no part changes after that call. host() and origin() build their strings anew from
 * the parts on each call. origin() may also call the parser again, for an address nested in a
 * path. The two scheme functions compare exactly and so expect lower-case names without the colon.
 */
#include "webstd/url.hpp"

#include <algorithm>
#include <charconv>

namespace webstd {

std::string_view UrlError::message() const {
    switch (kind) {
        case UrlErrorKind::relative_without_base:
            return "relative URL without a base";
        case UrlErrorKind::empty_host:
            return "empty host";
        case UrlErrorKind::invalid_port:
            return "invalid port number";
        case UrlErrorKind::invalid_ipv4:
            return "invalid IPv4 address";
        case UrlErrorKind::invalid_ipv6:
            return "invalid IPv6 address";
        case UrlErrorKind::invalid_idn:
            return "invalid international domain name";
        case UrlErrorKind::invalid_domain_character:
            return "invalid domain character";
        case UrlErrorKind::invalid_host_character:
            return "invalid host character";
    }
    // Reached when kind holds a value that matches no enumerator. The views returned here all
    // refer to string literals, so they outlive the error object.
    return "invalid URL";
}

std::optional<std::uint16_t> default_port(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws") return 80;
    if (scheme == "https" || scheme == "wss") return 443;
    if (scheme == "ftp") return 21;
    return std::nullopt;
}

bool is_special_scheme(std::string_view scheme) {
    return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp" ||
           scheme == "file";
}

std::string Url::host() const {
    if (!host_) return {};
    if (!port_) return *host_;
    return *host_ + ":" + std::to_string(*port_);
}

std::string Url::origin() const {
    if (scheme_ == "blob") {
        // A blob address carries the address of its creator in its path.
        auto inner = parse_url(path_);
        if (inner && (inner->scheme_ == "http" || inner->scheme_ == "https")) return inner->origin();
        return "null";
    }
    if (scheme_ == "http" || scheme_ == "https" || scheme_ == "ws" || scheme_ == "wss" || scheme_ == "ftp")
        return scheme_ + "://" + host();
    return "null";
}

void Url::serialize() {
    // The length is known up front, so the text is written in place rather than appended piece by piece.
    char port_text[8];
    std::size_t port_length = 0;
    if (host_ && port_)
        port_length =
            static_cast<std::size_t>(std::to_chars(port_text, port_text + sizeof port_text, *port_).ptr - port_text);
    const bool credentials = host_ && (!username_.empty() || !password_.empty());
    // Without a host, a path starting with an empty segment would read back as an authority.
    const bool path_guard = !host_ && !opaque_path_ && path_.size() > 1 && path_[0] == '/' && path_[1] == '/';
    std::size_t size = scheme_.size() + 1 + path_.size();
    if (host_) size += 2 + host_->size() + (port_ ? 1 + port_length : 0);
    if (credentials) size += username_.size() + (password_.empty() ? 0 : 1 + password_.size()) + 1;
    // The guard is the two characters "/.", so the path "//x" is written as "web+demo:/.//x".
    if (path_guard) size += 2;
    if (query_) size += 1 + query_->size();
    if (fragment_) size += 1 + fragment_->size();
    href_.resize(size);
    char* out = href_.data();
    const auto put = [&out](std::string_view text) { out = std::copy(text.begin(), text.end(), out); };
    put(scheme_);
    *out++ = ':';
    if (host_) {
        *out++ = '/';
        *out++ = '/';
        if (credentials) {
            put(username_);
            if (!password_.empty()) {
                *out++ = ':';
                put(password_);
            }
            *out++ = '@';
        }
        put(*host_);
        if (port_) {
            *out++ = ':';
            put(std::string_view(port_text, port_length));
        }
    } else if (path_guard) {
        *out++ = '/';
        *out++ = '.';
    }
    put(path_);
    if (query_) {
        *out++ = '?';
        put(*query_);
    }
    if (fragment_) {
        *out++ = '#';
        put(*fragment_);
    }
}

}  // namespace webstd
