#include "webstd/url.hpp"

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
    std::size_t size = scheme_.size() + 1 + path_.size();
    if (host_) size += 2 + username_.size() + password_.size() + 2 + host_->size() + 6;
    if (query_) size += 1 + query_->size();
    if (fragment_) size += 1 + fragment_->size();
    href_.clear();
    href_.reserve(size + 2);
    href_ += scheme_;
    href_ += ':';
    if (host_) {
        href_ += "//";
        if (!username_.empty() || !password_.empty()) {
            href_ += username_;
            if (!password_.empty()) {
                href_ += ':';
                href_ += password_;
            }
            href_ += '@';
        }
        href_ += *host_;
        if (port_) {
            href_ += ':';
            href_ += std::to_string(*port_);
        }
    } else if (!opaque_path_ && path_.size() > 1 && path_[0] == '/' && path_[1] == '/') {
        // Without this, the empty first segment would read back as an authority.
        href_ += "/.";
    }
    href_ += path_;
    if (query_) {
        href_ += '?';
        href_ += *query_;
    }
    if (fragment_) {
        href_ += '#';
        href_ += *fragment_;
    }
}

}  // namespace webstd
