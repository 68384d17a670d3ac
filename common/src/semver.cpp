/*
 * Parses, orders and prints semantic versions. The parser walks the text once with a single
 * position, and its helpers each consume one piece or return a failure, which ends the parse at
 * the first problem. Ordering compares the numbers first and then the identifier lists, which stay
 * as the text spelled them; printing joins those same parts again.
 */
#include "common/semver.hpp"

#include <algorithm>
#include <limits>

namespace common {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_identifier_char(char c) { return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-'; }
bool is_numeric(std::string_view id) { return !id.empty() && std::all_of(id.begin(), id.end(), is_digit); }

std::string describe(char c) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed and would pass
    // for control characters. A newline is shown as \x0a.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
        static const char hex[] = "0123456789abcdef";
        return std::string("\\x") + hex[(c >> 4) & 0xf] + hex[c & 0xf];
    }
    return std::string("'") + c + "'";
}

class Parser {
  public:
    explicit Parser(std::string_view text) : text_(text) {}

    result<SemVer> run() {
        if (text_.empty()) return fail("empty string, expected a semantic version");
        SemVer version;
        auto major = number("major");
        if (!major) return fail(major.error());
        version.major = *major;
        if (auto dot = expect_dot("major"); !dot) return fail(dot.error());
        auto minor = number("minor");
        if (!minor) return fail(minor.error());
        version.minor = *minor;
        if (auto dot = expect_dot("minor"); !dot) return fail(dot.error());
        auto patch = number("patch");
        if (!patch) return fail(patch.error());
        version.patch = *patch;
        if (at_end()) return version;
        if (peek() == '-') {
            ++pos_;
            auto pre = identifiers("pre-release", true);
            if (!pre) return fail(pre.error());
            version.pre = std::move(*pre);
        }
        // Build metadata may follow the patch number directly or come after a pre-release:
        // "1.2.3-rc.1+5" gives pre {"rc", "1"} and build {"5"}.
        if (!at_end() && peek() == '+') {
            ++pos_;
            auto build = identifiers("build metadata", false);
            if (!build) return fail(build.error());
            version.build = std::move(*build);
        }
        if (!at_end()) {
            return fail("unexpected character " + describe(peek()) + " after patch version number");
        }
        return version;
    }

  private:
    bool at_end() const { return pos_ >= text_.size(); }
    // Reads without a bounds check, so callers test at_end() first.
    char peek() const { return text_[pos_]; }

    result<std::uint64_t> number(const char* part) {
        const std::string what = std::string(part) + " version number";
        if (at_end()) return fail("unexpected end of input while parsing " + what);
        if (!is_digit(peek())) {
            return fail("unexpected character " + describe(peek()) + " while parsing " + what);
        }
        const std::size_t start = pos_;
        std::uint64_t value = 0;
        bool overflow = false;
        while (!at_end() && is_digit(peek())) {
            const auto digit = static_cast<std::uint64_t>(peek() - '0');
            // Tests before multiplying whether value * 10 + digit would pass the maximum,
            // 18446744073709551615. With value 1844674407370955161, digit 5 still fits, while
            // digit 6 lowers the limit to 1844674407370955160 and sets the flag.
            if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) overflow = true;
            // The loop goes on after an overflow, where unsigned arithmetic merely wraps, so that
            // the whole digit run is consumed and a leading zero is reported in preference to the
            // size.
            value = value * 10 + digit;
            ++pos_;
        }
        // A lone "0" is valid; "01" is not.
        if (pos_ - start > 1 && text_[start] == '0') return fail("invalid leading zero in " + what);
        if (overflow) return fail("value of " + what + " exceeds the largest 64-bit unsigned number");
        return value;
    }

    result<void> expect_dot(const char* after) {
        const std::string what = std::string(after) + " version number";
        if (at_end()) return fail("unexpected end of input after " + what);
        if (peek() != '.') return fail("unexpected character " + describe(peek()) + " after " + what);
        ++pos_;
        return {};
    }

    // Reads identifiers separated by dots and stops at the first character that belongs to
    // neither, leaving it for run() to judge. Only the pre-release part forbids leading zeros, and
    // only in identifiers made of digits: "1.0.0-01" fails, "1.0.0-0a" and "1.0.0+01" pass.
    result<std::vector<std::string>> identifiers(const char* part, bool no_leading_zeros) {
        std::vector<std::string> ids;
        for (;;) {
            const std::size_t start = pos_;
            while (!at_end() && is_identifier_char(peek())) ++pos_;
            std::string_view id = text_.substr(start, pos_ - start);
            if (id.empty()) {
                if (at_end()) return fail(std::string("unexpected end of input while parsing ") + part);
                if (peek() == '.' || peek() == '+') return fail(std::string("empty identifier segment in ") + part);
                return fail("unexpected character " + describe(peek()) + " while parsing " + part);
            }
            if (no_leading_zeros && is_numeric(id) && id.size() > 1 && id[0] == '0') {
                return fail(std::string("invalid leading zero in ") + part + " identifier");
            }
            // Copied into a string of its own, so the finished version does not depend on the
            // parsed text staying alive.
            ids.emplace_back(id);
            if (at_end() || peek() != '.') break;
            // Having taken the dot, the loop must find another identifier, so a trailing dot as in
            // "1.0.0-a." is an error.
            ++pos_;
        }
        return ids;
    }

    std::string_view text_;
    std::size_t pos_ = 0;
};

// Numeric identifiers of any length compared by value: leading zeros (allowed in build metadata)
// are ignored, then the longer digit string is the larger number. Equal values with different
// spellings ("01", "1") are ordered by spelling so that the order stays consistent with ==.
std::strong_ordering compare_numeric(std::string_view a, std::string_view b) {
    const auto strip = [](std::string_view s) {
        const auto first = s.find_first_not_of('0');
        // Zero in any spelling becomes the empty string, the shortest of all, and so sorts below
        // every other number.
        return first == std::string_view::npos ? std::string_view{} : s.substr(first);
    };
    const std::string_view va = strip(a), vb = strip(b);
    // With leading zeros gone, "10" is above "9" by length alone, and no conversion could
    // overflow. Equal lengths make the text comparison below a numeric one.
    if (va.size() != vb.size()) return va.size() <=> vb.size();
    if (auto c = va.compare(vb); c != 0) return c < 0 ? std::strong_ordering::less : std::strong_ordering::greater;
    // The values are equal here, so only the count of leading zeros can differ: "01" sorts above
    // "1".
    if (a.size() != b.size()) return a.size() <=> b.size();
    return std::strong_ordering::equal;
}

std::strong_ordering compare_identifier(std::string_view a, std::string_view b) {
    const bool na = is_numeric(a), nb = is_numeric(b);
    if (na && nb) return compare_numeric(a, b);
    if (na != nb) return na ? std::strong_ordering::less : std::strong_ordering::greater;
    const auto c = a.compare(b);
    return c < 0 ? std::strong_ordering::less : c > 0 ? std::strong_ordering::greater : std::strong_ordering::equal;
}

// The first differing pair decides. If one list begins the other, the shorter is lower, as "alpha"
// is below "alpha.1"; an empty list is therefore lowest.
std::strong_ordering compare_lists(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        if (auto c = compare_identifier(a[i], b[i]); c != 0) return c;
    }
    return a.size() <=> b.size();
}

std::string join(const std::vector<std::string>& ids) {
    std::string out;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (i) out += '.';
        out += ids[i];
    }
    return out;
}

}  // namespace

std::strong_ordering operator<=>(const SemVer& a, const SemVer& b) {
    if (auto c = a.major <=> b.major; c != 0) return c;
    if (auto c = a.minor <=> b.minor; c != 0) return c;
    if (auto c = a.patch <=> b.patch; c != 0) return c;
    // A release sorts above its own pre-releases.
    if (a.pre.empty() != b.pre.empty())
        return a.pre.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
    // Here both versions have a pre-release or neither does. The test above has to come first,
    // because compare_lists would rank the empty list of a release lowest.
    if (auto c = compare_lists(a.pre, b.pre); c != 0) return c;
    return compare_lists(a.build, b.build);
}

result<SemVer> parse_semver(std::string_view text) { return Parser(text).run(); }

// A version that came from parse_semver prints as the very text it was read from: its numbers had
// no leading zeros, and its identifiers were kept as spelled.
std::string to_string(const SemVer& version) {
    std::string out =
        std::to_string(version.major) + '.' + std::to_string(version.minor) + '.' + std::to_string(version.patch);
    if (!version.pre.empty()) out += '-' + join(version.pre);
    if (!version.build.empty()) out += '+' + join(version.build);
    return out;
}

}  // namespace common
