#pragma once
// URL patterns: a pattern per address component ("https://*.example.com/books/:id"), matched against
// addresses with test() and exec(). Patterns come from a constructor string (with an optional base
// address) or from a record of component patterns.
#include "common/expected.hpp"
#include "webstd/url.hpp"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace webstd {

enum class UrlPatternErrorKind : std::uint8_t {
    invalid_pattern,    // the pattern text does not tokenize or parse
    invalid_regexp,     // a custom regular expression is not accepted by the engine
    invalid_component,  // a fixed part of a component is not valid for that component
    invalid_base_url,
    missing_protocol,    // a relative constructor string without a base address
    base_url_with_init,  // a base address given next to a component record
};

struct UrlPatternError {
    UrlPatternErrorKind kind;
    std::string message;
};

// Component patterns (or, for matching, component values); a missing one is a wildcard in a pattern
// and the empty string in an input.
struct UrlPatternInit {
    std::optional<std::string> protocol;
    std::optional<std::string> username;
    std::optional<std::string> password;
    std::optional<std::string> hostname;
    std::optional<std::string> port;
    std::optional<std::string> pathname;
    std::optional<std::string> search;
    std::optional<std::string> hash;
    std::optional<std::string> base_url;
};

struct UrlPatternOptions {
    bool ignore_case = false;
};

struct UrlPatternComponentResult {
    std::string input;
    // Named and numbered groups in pattern order; a group that took no part in the match has no value.
    std::vector<std::pair<std::string, std::optional<std::string>>> groups;
};

struct UrlPatternResult {
    UrlPatternComponentResult protocol, username, password, hostname, port, pathname, search, hash;
};

class CompiledComponent;

class UrlPattern {
  public:
    static common::expected<UrlPattern, UrlPatternError> create(std::string_view constructor_string,
                                                                UrlPatternOptions options = {});
    static common::expected<UrlPattern, UrlPatternError> create(std::string_view constructor_string,
                                                                std::string_view base_url,
                                                                UrlPatternOptions options = {});
    static common::expected<UrlPattern, UrlPatternError> create(const UrlPatternInit& init,
                                                                UrlPatternOptions options = {});

    // Matching a parsed address cannot fail; an address text that does not parse never matches.
    bool test(const Url& url) const;
    bool test(std::string_view url, const Url* base = nullptr) const;
    std::optional<UrlPatternResult> exec(const Url& url) const;
    std::optional<UrlPatternResult> exec(std::string_view url, const Url* base = nullptr) const;
    // A component record as input; its base_url, if any, fills the components it leaves out.
    std::optional<UrlPatternResult> exec(const UrlPatternInit& input) const;
    bool test(const UrlPatternInit& input) const { return exec(input).has_value(); }

    // The normalised pattern text of each component.
    const std::string& protocol() const;
    const std::string& username() const;
    const std::string& password() const;
    const std::string& hostname() const;
    const std::string& port() const;
    const std::string& pathname() const;
    const std::string& search() const;
    const std::string& hash() const;
    // Whether any component uses a custom regular expression.
    bool has_regexp_groups() const;

  private:
    struct Components;
    explicit UrlPattern(std::shared_ptr<const Components> components) : components_(std::move(components)) {}
    std::optional<UrlPatternResult> match(const std::string* values) const;

    std::shared_ptr<const Components> components_;
};

// The constructor string parsed into component patterns, without compiling them.
common::expected<UrlPatternInit, UrlPatternError> parse_constructor_string(std::string_view input);

// A pattern for allow-listing remote pages: the constructor string, where a path that is missing,
// empty or "/" means any path, and a missing or empty query or fragment means any. So
// "https://app.example.com" admits every page of that origin.
common::expected<UrlPattern, UrlPatternError> remote_page_pattern(std::string_view constructor_string);

}  // namespace webstd
