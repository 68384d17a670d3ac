#include "webstd/idna.hpp"

#include "idna_data.hpp"
#include "punycode.hpp"
#include "range_index.hpp"
#include "common/utf8.hpp"

#include <unicode/uchar.h>
#include <unicode/unorm2.h>

#include <algorithm>
#include <vector>

namespace webstd {
namespace {

using detail::IdnaStatus;
using detail::RangeIndex;
namespace data = detail::idna_data;

const RangeIndex& mapping_index() {
    static const RangeIndex index(data::mapping_starts, data::mapping_count);
    return index;
}

const RangeIndex& property_index() {
    static const RangeIndex index(data::property_starts, data::property_count);
    return index;
}

struct Mapping {
    IdnaStatus status;
    std::u32string_view replacement;
};

Mapping mapping_of(char32_t c) {
    if (c > 0x10FFFF) return {IdnaStatus::disallowed, {}};
    const std::uint32_t info = data::mapping_infos[mapping_index().find(c)];
    const auto status = static_cast<IdnaStatus>(info >> 25);
    const std::size_t length = (info >> 20) & 0x1F;
    return {status, std::u32string_view(data::mapping_pool + (info & 0xFFFFF), length)};
}

std::uint16_t properties_of(char32_t c) {
    if (c > 0x10FFFF) return 0;
    return data::property_values[property_index().find(c)];
}

bool has(char32_t c, std::uint16_t property) { return (properties_of(c) & property) != 0; }

bool is_ascii(std::u32string_view text) {
    return std::all_of(text.begin(), text.end(), [](char32_t c) { return c < 0x80; });
}

// UTF-8 to code points with the non-transitional mapping applied: deviations stay, ignored code points
// go, disallowed ones stay (and fail validation later).
std::u32string map_code_points(std::string_view domain) {
    std::u32string out;
    out.reserve(domain.size());
    for (std::size_t i = 0; i < domain.size();) {
        const char32_t c = common::next_code_point(domain, i);
        const Mapping m = mapping_of(c);
        if (m.status == IdnaStatus::mapped)
            out += m.replacement;
        else if (m.status != IdnaStatus::ignored)
            out += c;
    }
    return out;
}

// Below this code point every character is its own normalised form and cannot combine with a
// neighbour (NFC quick check "yes", combining class 0), so text made of such characters alone is in
// Normalization Form C as it stands. Domains of Latin letters need no call into the normaliser.
char32_t nfc_stable_below() {
    static const char32_t bound = [] {
        UChar32 c = 0;
        while (c <= 0x10FFFF && u_getIntPropertyValue(c, UCHAR_NFC_QUICK_CHECK) == UNORM_YES &&
               u_getCombiningClass(c) == 0)
            ++c;
        return static_cast<char32_t>(c);
    }();
    return bound;
}

bool trivially_nfc(std::u32string_view text) {
    const char32_t bound = nfc_stable_below();
    return std::all_of(text.begin(), text.end(), [bound](char32_t c) { return c < bound; });
}

// Code points as UTF-16 for the system's Unicode library, where a surrogate code point (only Punycode can
// produce one) stays a lone unit and is left alone.
std::u16string to_utf16(std::u32string_view text) {
    std::u16string utf16;
    utf16.reserve(text.size());
    for (char32_t c : text) {
        if (c >= 0x10000) {
            utf16 += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            utf16 += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            utf16 += static_cast<char16_t>(c);
        }
    }
    return utf16;
}

// Normalization Form C, in place, through the system's Unicode library.
void normalize_nfc(std::u32string& text) {
    if (trivially_nfc(text)) return;
    const std::u16string utf16 = to_utf16(text);
    UErrorCode status = U_ZERO_ERROR;
    const UNormalizer2* nfc = unorm2_getNFCInstance(&status);
    if (U_FAILURE(status)) return;
    const auto length = static_cast<int32_t>(utf16.size());
    if (unorm2_isNormalized(nfc, utf16.data(), length, &status) && U_SUCCESS(status)) return;
    status = U_ZERO_ERROR;
    std::u16string normalized(utf16.size() * 3 + 16, u'\0');
    const int32_t written = unorm2_normalize(nfc, utf16.data(), length, normalized.data(),
                                             static_cast<int32_t>(normalized.size()), &status);
    if (U_FAILURE(status)) return;
    text.clear();
    for (int32_t i = 0; i < written; ++i) {
        const char16_t unit = normalized[static_cast<std::size_t>(i)];
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < written &&
            normalized[static_cast<std::size_t>(i) + 1] >= 0xDC00 &&
            normalized[static_cast<std::size_t>(i) + 1] <= 0xDFFF) {
            text += static_cast<char32_t>(0x10000 + ((unit - 0xD800) << 10) +
                                          (normalized[static_cast<std::size_t>(++i)] - 0xDC00));
        } else {
            text += unit;
        }
    }
}

bool is_nfc(std::u32string_view label) {
    if (trivially_nfc(label)) return true;
    std::u32string normalized(label);
    normalize_nfc(normalized);
    return normalized == label;
}

// Calls `visit` with each label of `domain` (split at full stops) in order, while it returns true.
template <class Visit>
bool for_each_label(std::u32string_view domain, Visit visit) {
    for (std::size_t start = 0;;) {
        const std::size_t dot = domain.find(U'.', start);
        const std::size_t end = dot == std::u32string_view::npos ? domain.size() : dot;
        if (!visit(domain.substr(start, end - start))) return false;
        if (dot == std::u32string_view::npos) return true;
        start = dot + 1;
    }
}

bool starts_with_ace_prefix(std::u32string_view label) { return label.starts_with(U"xn--"); }

void append_ascii(std::string& out, std::u32string_view label) {
    for (char32_t c : label) out += static_cast<char>(c);
}

// A zero width non-joiner must follow a virama, or sit between a left- or dual-joining letter and a
// right- or dual-joining one with only transparent letters around it; a zero width joiner must follow
// a virama. A non-joiner is judged within the stretch since the last accepted one, up to the next.
bool joiners_valid(std::u32string_view label) {
    std::size_t last = 0;
    for (std::size_t i = 0; i < label.size(); ++i) {
        const char32_t c = label[i];
        if (c != 0x200C && c != 0x200D) continue;
        if (i > 0 && has(label[i - 1], detail::virama)) continue;
        if (i == 0 || c == 0x200D) return false;
        std::size_t next = label.find(char32_t{0x200C}, i + 1);
        if (next == std::u32string_view::npos) next = label.size();
        bool joined = false;
        for (std::size_t z = last; z < next && !joined; ++z) {
            if (label[z] != 0x200C) continue;
            std::size_t left = z;
            while (left > last && has(label[left - 1], detail::join_transparent)) --left;
            std::size_t right = z + 1;
            while (right < next && has(label[right], detail::join_transparent)) ++right;
            joined = left > last && has(label[left - 1], detail::join_left_or_dual) && right < next &&
                     has(label[right], detail::join_right_or_dual);
        }
        if (!joined) return false;
        last = i + 1;
    }
    return true;
}

// The bidi rule for one label of a bidi domain.
bool bidi_valid(std::u32string_view label) {
    const bool rtl = has(label[0], detail::bidi_first_rtl);
    if (!rtl && !has(label[0], detail::bidi_first_ltr)) return false;
    const std::uint16_t allowed = rtl ? detail::bidi_in_rtl : detail::bidi_in_ltr;
    bool en = false, an = false;
    for (char32_t c : label) {
        const std::uint16_t p = properties_of(c);
        if ((p & allowed) == 0) return false;
        en = en || (p & detail::bidi_en) != 0;
        an = an || (p & detail::bidi_an) != 0;
    }
    std::size_t end = label.size();
    while (end > 0 && has(label[end - 1], detail::bidi_nsm)) --end;
    if (end == 0 || !has(label[end - 1], rtl ? detail::bidi_rtl_end : detail::bidi_ltr_end)) return false;
    return !(rtl && en && an);
}

// `decoded`: the label came out of Punycode, so it skipped the domain's mapping and normalisation.
bool label_valid(std::u32string_view label, bool decoded, bool be_strict, bool bidi_domain) {
    if (label.empty()) return true;
    // The domain was normalised as a whole; a full stop neither composes nor reorders with its
    // neighbours, so each of its labels is normalised as well.
    if (decoded && !is_nfc(label)) return false;
    // Without hyphen checks, a label that still reads as Punycode after decoding is refused.
    if (starts_with_ace_prefix(label)) return false;
    if (decoded && label.find(U'.') != std::u32string_view::npos) return false;
    if (has(label[0], detail::mark)) return false;
    for (char32_t c : label) {
        const IdnaStatus status = mapping_of(c).status;
        if (status != IdnaStatus::valid && status != IdnaStatus::deviation) return false;
        if (be_strict && c < 0x80 && !((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
    }
    if (!joiners_valid(label)) return false;
    return !bidi_domain || bidi_valid(label);
}

// UTS #46 processing and ToASCII as web addresses use it: non-transitional, CheckBidi and
// CheckJoiners on, CheckHyphens off, invalid Punycode an error; STD3 rules and DNS lengths when strict.
// Every step takes time in proportion to the domain's length, whatever its number of labels.
std::optional<std::string> to_ascii(std::string_view domain, bool be_strict) {
    std::u32string text = map_code_points(domain);
    normalize_nfc(text);

    // Whether any label is right-to-left decides how every label is checked, so Punycode labels are
    // decoded first, once, one after another into `decoded`.
    std::u32string decoded;
    std::vector<std::size_t> decoded_ends;
    bool bidi = false;
    const bool decodable = for_each_label(text, [&](std::u32string_view label) {
        if (starts_with_ace_prefix(label)) {
            if (!is_ascii(label)) return false;
            std::string ascii;
            append_ascii(ascii, label.substr(4));
            auto points = detail::punycode_decode(ascii);
            if (!points || points->empty() || is_ascii(*points)) return false;
            decoded += *points;
            decoded_ends.push_back(decoded.size());
            label = std::u32string_view(decoded).substr(decoded.size() - points->size());
        }
        bidi = bidi || std::any_of(label.begin(), label.end(), [](char32_t c) { return has(c, detail::bidi_domain); });
        return true;
    });
    if (!decodable) return std::nullopt;

    std::string out;
    out.reserve(text.size());
    std::size_t decoded_index = 0;
    std::size_t decoded_start = 0;
    bool after_first = false;
    const bool valid = for_each_label(text, [&](std::u32string_view label) {
        if (after_first) out += '.';
        after_first = true;
        const bool was_decoded = starts_with_ace_prefix(label);
        if (was_decoded) {
            const std::size_t end = decoded_ends[decoded_index++];
            label = std::u32string_view(decoded).substr(decoded_start, end - decoded_start);
            decoded_start = end;
        }
        if (!label_valid(label, was_decoded, be_strict, bidi)) return false;
        if (is_ascii(label)) {
            append_ascii(out, label);
            return true;
        }
        auto encoded = detail::punycode_encode(label);
        if (!encoded) return false;
        out += "xn--";
        out += *encoded;
        return true;
    });
    if (!valid) return std::nullopt;
    if (be_strict) {
        // The root label (an empty last label) and its dot do not count.
        std::string_view name = out;
        if (!text.empty() && text.back() == U'.') name.remove_suffix(1);
        if (name.empty() || name.size() > 253) return std::nullopt;
        for (std::size_t start = 0;;) {
            const std::size_t dot = name.find('.', start);
            const std::size_t length = (dot == std::string_view::npos ? name.size() : dot) - start;
            if (length == 0 || length > 63) return std::nullopt;
            if (dot == std::string_view::npos) break;
            start = dot + 1;
        }
    }
    return out;
}

}  // namespace

std::optional<std::string> domain_to_ascii(std::string_view domain, bool be_strict) {
    // An all-ASCII domain is only lower-cased: labels that merely look like Punycode ("xn--" followed by
    // anything) are left for DNS to judge, so that every ASCII host name stays reachable.
    if (!be_strict) {
        std::string lowered(domain.size(), '\0');
        std::size_t i = 0;
        for (; i < domain.size(); ++i) {
            const char c = domain[i];
            if (static_cast<unsigned char>(c) >= 0x80) break;
            lowered[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
        }
        if (i == domain.size()) {
            if (lowered.empty()) return std::nullopt;
            return lowered;
        }
    }
    auto out = to_ascii(domain, be_strict);
    if (!out || out->empty()) return std::nullopt;
    return out;
}

std::string_view idna_unicode_version() { return detail::idna_data::unicode_version; }

}  // namespace webstd
