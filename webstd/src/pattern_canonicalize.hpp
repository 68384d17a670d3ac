#pragma once
// Canonical forms of address components, as the URL parser would give them: used both for the fixed
// pieces of a pattern and for component values given to a match.
#include "common/expected.hpp"
#include "webstd/url_pattern.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace webstd::detail {

using Canonical = common::expected<std::string, UrlPatternError>;

Canonical canonicalize_protocol(std::string_view value);
Canonical canonicalize_username(std::string_view value);
Canonical canonicalize_password(std::string_view value);
Canonical canonicalize_hostname(std::string_view value);
Canonical canonicalize_ipv6_hostname(std::string_view value);
Canonical canonicalize_port(std::string_view value, std::optional<std::string_view> protocol = std::nullopt);
Canonical canonicalize_pathname(std::string_view value);
Canonical canonicalize_opaque_pathname(std::string_view value);
Canonical canonicalize_search(std::string_view value);
Canonical canonicalize_hash(std::string_view value);

}  // namespace webstd::detail
