#pragma once
// The host parser of web addresses: domains (through IDNA), IPv4 in all its legacy notations, IPv6,
// and opaque hosts of non-special schemes. Hosts come back serialised.
#include "common/expected.hpp"
#include "webstd/url.hpp"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace webstd {

// `input` is the raw (still percent-encoded) host text; `is_opaque` for non-special schemes.
common::expected<std::string, UrlErrorKind> parse_host(std::string_view input, bool is_opaque);

// Whether the last label of a domain reads as a number, which makes the domain an IPv4 address.
bool ends_in_a_number(std::string_view domain);

common::expected<std::uint32_t, UrlErrorKind> parse_ipv4(std::string_view input);
std::string serialize_ipv4(std::uint32_t address);

common::expected<std::array<std::uint16_t, 8>, UrlErrorKind> parse_ipv6(std::string_view input);
std::string serialize_ipv6(const std::array<std::uint16_t, 8>& pieces);

}  // namespace webstd
