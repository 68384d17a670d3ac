#pragma once
// Domain to ASCII as web addresses use it: UTS #46 processing, non-transitional, with bidi and joiner
// checks, without hyphen checks, and (unless strict) without STD3 rules or DNS length limits. The
// mapping and the character properties are compiled in (see idna_unicode_version()); Punycode labels
// have no length limit.
#include <optional>
#include <string>
#include <string_view>

namespace webstd {

// `domain` is UTF-8 (ill-formed sequences are treated as U+FFFD, which is never allowed).
// Gives the ASCII form, or nothing when the domain is not a valid internationalised name.
std::optional<std::string> domain_to_ascii(std::string_view domain, bool be_strict = false);

// The Unicode version of the compiled-in IDNA data, such as "17.0.0".
std::string_view idna_unicode_version();

}  // namespace webstd
