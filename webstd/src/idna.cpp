#include "webstd/idna.hpp"

#include "utf8.hpp"

#include <unicode/uchar.h>
#include <unicode/uidna.h>
#include <unicode/utf8.h>

#include <algorithm>

namespace webstd {
namespace {

// One immutable UTS #46 processor for the whole process; the library documents it as safe to share.
const UIDNA* processor() {
    static const UIDNA* const instance = [] {
        UErrorCode status = U_ZERO_ERROR;
        const uint32_t options = UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII |
                                 UIDNA_NONTRANSITIONAL_TO_UNICODE;
        UIDNA* idna = uidna_openUTS46(options, &status);
        return U_SUCCESS(status) ? idna : nullptr;
    }();
    return instance;
}

const UIDNA* strict_processor() {
    static const UIDNA* const instance = [] {
        UErrorCode status = U_ZERO_ERROR;
        const uint32_t options = UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII |
                                 UIDNA_NONTRANSITIONAL_TO_UNICODE | UIDNA_USE_STD3_RULES;
        UIDNA* idna = uidna_openUTS46(options, &status);
        return U_SUCCESS(status) ? idna : nullptr;
    }();
    return instance;
}

// Hyphen placement is never checked for web addresses, and length limits only when strict.
constexpr uint32_t hyphen_errors = UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
constexpr uint32_t length_errors =
    UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG;

bool is_ascii(std::string_view domain) {
    for (unsigned char c : domain)
        if (c >= 0x80) return false;
    return true;
}

}  // namespace

namespace {

// ToASCII of a whole (moderately sized) domain through the library; gives the text, or nothing on error.
std::optional<std::string> process(const UIDNA* idna, std::string_view domain, bool be_strict) {
    std::string out(std::max<std::size_t>(domain.size() * 4, 64), '\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        UErrorCode status = U_ZERO_ERROR;
        UIDNAInfo info = UIDNA_INFO_INITIALIZER;
        const int32_t length = uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()),
                                                      out.data(), static_cast<int32_t>(out.size()), &info, &status);
        if (status == U_BUFFER_OVERFLOW_ERROR && attempt == 0) {
            out.assign(static_cast<std::size_t>(length) + 1, '\0');
            continue;
        }
        if (U_FAILURE(status)) return std::nullopt;
        uint32_t ignored = hyphen_errors;
        if (!be_strict) ignored |= length_errors;
        if ((info.errors & ~ignored) != 0) return std::nullopt;
        out.resize(static_cast<std::size_t>(length));
        return out;
    }
    return std::nullopt;
}

// The system's UTS #46 tables are one Unicode version behind the revision that web addresses follow,
// which stopped disallowing characters merely for compatibility with IDNA2003: some now map to a
// lower-case form, and some default-ignorable format characters are now ignored. Those code points are
// rewritten here before the library's own mapping, to which the rewritten forms are all valid.
char32_t revised_mapping(char32_t c) {
    if (c >= 0x10A0 && c <= 0x10C5) return c - 0x10A0 + 0x2D00;  // Georgian capitals
    switch (c) {
        case 0x1E9E: return 0x00DF;
        case 0x04C0: return 0x04CF;
        case 0x10C7: return 0x2D27;
        case 0x10CD: return 0x2D2D;
        case 0x2132: return 0x214E;
        case 0x2183: return 0x2184;
        case 0x2F868: return 0x36FC;
        case 0x2F874: return 0x5F53;
        case 0x2F91F: return 0x243AB;
        case 0x2F95F: return 0x7AEE;
        case 0x2F9BF: return 0x45D7;
        default: return c;
    }
}

bool revised_ignored(char32_t c) {
    return c == 0x115F || c == 0x1160 || c == 0x17B4 || c == 0x17B5 || c == 0x180E || (c >= 0x206A && c <= 0x206F) ||
           c == 0x3164 || c == 0xFFA0 || (c >= 0x1D173 && c <= 0x1D17A);
}

// Gives the domain with the revised code points rewritten, or nothing when none occurs (the usual case).
std::optional<std::string> apply_revisions(std::string_view domain) {
    std::optional<std::string> out;
    int32_t i = 0;
    const auto length = static_cast<int32_t>(domain.size());
    while (i < length) {
        const int32_t start = i;
        UChar32 c;
        U8_NEXT(domain.data(), i, length, c);
        const bool ignored = c >= 0 && revised_ignored(static_cast<char32_t>(c));
        const char32_t mapped = c >= 0 ? revised_mapping(static_cast<char32_t>(c)) : 0;
        if (!out && !ignored && (c < 0 || mapped == static_cast<char32_t>(c))) continue;
        if (!out) out.emplace(domain.substr(0, static_cast<std::size_t>(start)));
        if (ignored) continue;
        if (c < 0 || mapped == static_cast<char32_t>(c)) {
            out->append(domain.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
            continue;
        }
        detail::append_utf8(*out, mapped);
    }
    return out;
}

// Whether any code point is right-to-left (or an Arabic digit), which makes the domain a bidi domain
// whose every label must satisfy the bidi rule.
bool is_bidi_domain(std::string_view domain) {
    int32_t i = 0;
    const auto length = static_cast<int32_t>(domain.size());
    while (i < length) {
        UChar32 c;
        U8_NEXT(domain.data(), i, length, c);
        if (c < 0) continue;
        const UCharDirection direction = u_charDirection(c);
        if (direction == U_RIGHT_TO_LEFT || direction == U_RIGHT_TO_LEFT_ARABIC || direction == U_ARABIC_NUMBER)
            return true;
    }
    return false;
}

// The library rewrites its whole working string for each converted label, which is quadratic in the
// number of labels. Long domains therefore go through in chunks of whole labels (split at ASCII dots,
// which no mapping creates or removes). Bidi checks span the domain, so in a bidi domain each chunk
// carries one right-to-left witness label, whose output is dropped again.
constexpr std::size_t chunk_bytes = 2048;
constexpr std::string_view rtl_witness = ".\xD7\x90";  // "." and HEBREW LETTER ALEF
constexpr std::string_view rtl_witness_ascii = ".xn--4db";

std::optional<std::string> process_in_chunks(const UIDNA* idna, std::string_view domain, bool be_strict) {
    const bool bidi = is_bidi_domain(domain);
    std::string out;
    out.reserve(domain.size());
    std::size_t start = 0;
    while (true) {
        std::size_t end = domain.size();
        if (end - start > chunk_bytes) {
            const std::size_t dot = domain.rfind('.', start + chunk_bytes);
            end = dot != std::string_view::npos && dot > start ? dot : domain.find('.', start + chunk_bytes);
            if (end == std::string_view::npos) end = domain.size();
        }
        std::string chunk(domain.substr(start, end - start));
        if (bidi) chunk += rtl_witness;
        auto converted = process(idna, chunk, be_strict);
        if (!converted) return std::nullopt;
        if (bidi) {
            if (!converted->ends_with(rtl_witness_ascii)) return std::nullopt;
            converted->resize(converted->size() - rtl_witness_ascii.size());
        }
        out += *converted;
        if (end == domain.size()) break;
        out += '.';
        start = end + 1;
    }
    return out;
}

}  // namespace

std::optional<std::string> domain_to_ascii(std::string_view domain, bool be_strict) {
    // An all-ASCII domain is only lower-cased: labels that merely look like Punycode ("xn--" followed by
    // anything) are left for DNS to judge, so that every ASCII host name stays reachable.
    if (!be_strict && is_ascii(domain)) {
        std::string out(domain);
        std::transform(out.begin(), out.end(), out.begin(),
                       [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; });
        if (out.empty()) return std::nullopt;
        return out;
    }
    const UIDNA* idna = be_strict ? strict_processor() : processor();
    if (idna == nullptr || domain.size() > static_cast<std::size_t>(INT32_MAX / 8)) return std::nullopt;
    const std::optional<std::string> revised = apply_revisions(domain);
    if (revised) domain = *revised;
    auto out = domain.size() > chunk_bytes ? process_in_chunks(idna, domain, be_strict) : process(idna, domain, be_strict);
    if (!out || out->empty()) return std::nullopt;
    return out;
}

}  // namespace webstd
