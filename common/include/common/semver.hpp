#pragma once
// Semantic versions (major.minor.patch, optional pre-release after "-", optional build after "+"):
// parsing with a plain-English failure text, printing, and a total order in which build metadata
// decides when everything else is equal.
#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/expected.hpp"

namespace common {

struct SemVer {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::vector<std::string> pre;    // dot-separated pre-release identifiers, in order
    std::vector<std::string> build;  // dot-separated build identifiers, in order

    friend bool operator==(const SemVer&, const SemVer&) = default;
};

// Precedence: major, minor, patch numerically; a version without pre-release above one with it;
// pre-release identifiers in turn (numeric by value and below alphanumeric, alphanumeric in ASCII
// order, a shorter list below a longer one it begins). When all that is equal the build identifiers
// decide the same way, with no build part lowest.
std::strong_ordering operator<=>(const SemVer& a, const SemVer& b);

// Parses the whole text as a version; nothing may precede or follow it.
result<SemVer> parse_semver(std::string_view text);

// major.minor.patch, then "-" and the pre-release part and "+" and the build part when present.
std::string to_string(const SemVer& version);

}  // namespace common
