#include "webstd/idna.hpp"

#include <unicode/uidna.h>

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
    if (idna == nullptr || domain.size() > static_cast<std::size_t>(INT32_MAX / 4)) return std::nullopt;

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
        if (out.empty()) return std::nullopt;
        return out;
    }
    return std::nullopt;
}

}  // namespace webstd
