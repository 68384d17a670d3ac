#pragma once
// Web addresses as browsers parse them: the URL standard's basic parser (with and without a base),
// its host parser (domains through IDNA, IPv4, IPv6, opaque hosts) and its serialisations.
#include "common/expected.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace webstd {

enum class UrlErrorKind : std::uint8_t {
    relative_without_base,  // no scheme and no usable base
    empty_host,             // a special scheme, or credentials, with no host after them
    invalid_port,
    invalid_ipv4,
    invalid_ipv6,
    invalid_idn,               // the domain is not a valid internationalised name
    invalid_domain_character,  // a domain holds a character that no host name may hold
    invalid_host_character,    // an opaque host holds a forbidden character
};

struct UrlError {
    UrlErrorKind kind;
    std::string_view message() const;
};

class Url {
  public:
    // The whole address, serialised.
    const std::string& href() const { return href_; }
    // The serialised origin: "scheme://host[:port]" for the special network schemes, "null" otherwise.
    std::string origin() const;
    std::string protocol() const { return scheme_ + ":"; }
    const std::string& scheme() const { return scheme_; }
    const std::string& username() const { return username_; }
    const std::string& password() const { return password_; }
    // host[:port], or "" without a host.
    std::string host() const;
    std::string hostname() const { return host_.value_or(std::string()); }
    // The port in decimal, or "" when it is absent or the scheme's default.
    std::string port() const { return port_ ? std::to_string(*port_) : std::string(); }
    std::optional<std::uint16_t> port_number() const { return port_; }
    const std::string& pathname() const { return path_; }
    // "?query", or "" when the query is absent or empty; likewise "#fragment".
    std::string search() const { return query_ && !query_->empty() ? "?" + *query_ : std::string(); }
    std::string hash() const { return fragment_ && !fragment_->empty() ? "#" + *fragment_ : std::string(); }

    bool has_host() const { return host_.has_value(); }
    bool has_opaque_path() const { return opaque_path_; }
    bool is_special() const { return special_; }
    const std::optional<std::string>& query() const { return query_; }
    const std::optional<std::string>& fragment() const { return fragment_; }

    friend bool operator==(const Url& a, const Url& b) { return a.href_ == b.href_; }

  private:
    friend class UrlParser;
    void serialize();

    std::string scheme_;
    std::string username_;
    std::string password_;
    std::optional<std::string> host_;  // serialised: a domain, "[v6]", dotted IPv4, an opaque host or ""
    std::optional<std::uint16_t> port_;
    std::string path_;  // "/seg/seg" for a list path ("" when empty), the whole text for an opaque path
    bool opaque_path_ = false;
    bool special_ = false;
    std::optional<std::string> query_;
    std::optional<std::string> fragment_;
    std::string href_;
};

// Parses `input` (UTF-8; ill-formed sequences read as U+FFFD) against an optional base address.
common::expected<Url, UrlError> parse_url(std::string_view input, const Url* base = nullptr);

// Whether `input` parses, against an optional base.
bool can_parse_url(std::string_view input, const Url* base = nullptr);

// The scheme's default port, for the special schemes that have one.
std::optional<std::uint16_t> default_port(std::string_view scheme);
bool is_special_scheme(std::string_view scheme);

}  // namespace webstd
