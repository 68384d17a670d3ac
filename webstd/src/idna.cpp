#include "webstd/idna.hpp"

#include "idna_data.hpp"
#include "punycode.hpp"
#include "utf8.hpp"

#include <unicode/unorm2.h>

#include <algorithm>
#include <vector>

namespace webstd {
namespace {

using detail::IdnaStatus;
namespace data = detail::idna_data;

// The index of the range that holds `c`, in a table of sorted range starts beginning at 0.
std::size_t range_of(const std::uint32_t* starts, std::size_t count, char32_t c) {
    return static_cast<std::size_t>(std::upper_bound(starts, starts + count, static_cast<std::uint32_t>(c)) - starts) -
           1;
}

struct Mapping {
    IdnaStatus status;
    std::u32string_view replacement;
};

Mapping mapping_of(char32_t c) {
    if (c > 0x10FFFF) return {IdnaStatus::disallowed, {}};
    const std::uint32_t info = data::mapping_infos[range_of(data::mapping_starts, data::mapping_count, c)];
    const auto status = static_cast<IdnaStatus>(info >> 25);
    const std::size_t length = (info >> 20) & 0x1F;
    return {status, std::u32string_view(data::mapping_pool + (info & 0xFFFFF), length)};
}

std::uint16_t properties_of(char32_t c) {
    if (c > 0x10FFFF) return 0;
    return data::property_values[range_of(data::property_starts, data::property_count, c)];
}

bool has(char32_t c, std::uint16_t property) { return (properties_of(c) & property) != 0; }

bool is_ascii(std::u32string_view text) {
    return std::all_of(text.begin(), text.end(), [](char32_t c) { return c < 0x80; });
}

// Non-transitional mapping: deviations stay, ignored code points go, disallowed ones stay (and fail
// validation later).
std::u32string map_code_points(std::u32string_view input) {
    std::u32string out;
    out.reserve(input.size());
    for (char32_t c : input) {
        const Mapping m = mapping_of(c);
        if (m.status == IdnaStatus::mapped)
            out += m.replacement;
        else if (m.status != IdnaStatus::ignored)
            out += c;
    }
    return out;
}

// Normalization Form C through the system's Unicode library. Code points are carried as UTF-16, where
// a surrogate code point (only Punycode can produce one) stays a lone unit and is left alone.
std::u32string to_nfc(const std::u32string& input) {
    if (is_ascii(input)) return input;
    std::u16string utf16;
    utf16.reserve(input.size());
    for (char32_t c : input) {
        if (c >= 0x10000) {
            utf16 += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            utf16 += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            utf16 += static_cast<char16_t>(c);
        }
    }
    UErrorCode status = U_ZERO_ERROR;
    const UNormalizer2* nfc = unorm2_getNFCInstance(&status);
    if (U_FAILURE(status)) return input;
    const auto length = static_cast<int32_t>(utf16.size());
    if (unorm2_isNormalized(nfc, utf16.data(), length, &status) && U_SUCCESS(status)) return input;
    status = U_ZERO_ERROR;
    std::u16string normalized(utf16.size() * 3 + 16, u'\0');
    const int32_t written = unorm2_normalize(nfc, utf16.data(), length, normalized.data(),
                                             static_cast<int32_t>(normalized.size()), &status);
    if (U_FAILURE(status)) return input;
    std::u32string out;
    out.reserve(static_cast<std::size_t>(written));
    for (int32_t i = 0; i < written; ++i) {
        const char16_t unit = normalized[static_cast<std::size_t>(i)];
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < written &&
            normalized[static_cast<std::size_t>(i) + 1] >= 0xDC00 &&
            normalized[static_cast<std::size_t>(i) + 1] <= 0xDFFF) {
            out += static_cast<char32_t>(0x10000 + ((unit - 0xD800) << 10) +
                                         (normalized[static_cast<std::size_t>(++i)] - 0xDC00));
        } else {
            out += unit;
        }
    }
    return out;
}

std::vector<std::u32string> split_labels(const std::u32string& domain) {
    std::vector<std::u32string> labels(1);
    for (char32_t c : domain) {
        if (c == U'.')
            labels.emplace_back();
        else
            labels.back() += c;
    }
    return labels;
}

bool starts_with_ace_prefix(std::u32string_view label) { return label.starts_with(U"xn--"); }

std::string ascii_of(std::u32string_view label) {
    std::string out;
    out.reserve(label.size());
    for (char32_t c : label) out += static_cast<char>(c);
    return out;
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

bool label_valid(const std::u32string& label, bool be_strict, bool bidi_domain) {
    if (label.empty()) return true;
    if (to_nfc(label) != label) return false;
    // Without hyphen checks, a label that still reads as Punycode after decoding is refused.
    if (starts_with_ace_prefix(label)) return false;
    if (label.find(U'.') != std::u32string::npos) return false;
    if (has(label[0], detail::mark)) return false;
    for (char32_t c : label) {
        const IdnaStatus status = mapping_of(c).status;
        if (status != IdnaStatus::valid && status != IdnaStatus::deviation) return false;
        if (be_strict && c < 0x80 && !((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
    }
    if (!joiners_valid(label)) return false;
    return !bidi_domain || bidi_valid(label);
}

bool is_bidi_domain(const std::vector<std::u32string>& labels) {
    for (const std::u32string& label : labels) {
        std::u32string decoded_storage;
        std::u32string_view text = label;
        if (starts_with_ace_prefix(label)) {
            auto decoded = detail::punycode_decode(ascii_of(std::u32string_view(label).substr(4)));
            decoded_storage = decoded ? std::move(*decoded) : std::u32string();
            text = decoded_storage;
        }
        for (char32_t c : text)
            if (has(c, detail::bidi_domain)) return true;
    }
    return false;
}

// UTS #46 processing and ToASCII as web addresses use it: non-transitional, CheckBidi and
// CheckJoiners on, CheckHyphens off, invalid Punycode an error; STD3 rules and DNS lengths when strict.
std::optional<std::string> to_ascii(std::string_view domain, bool be_strict) {
    std::vector<std::u32string> labels = split_labels(to_nfc(map_code_points(detail::utf8_to_code_points(domain))));
    const bool bidi = is_bidi_domain(labels);
    for (std::u32string& label : labels) {
        if (starts_with_ace_prefix(label)) {
            if (!is_ascii(label)) return std::nullopt;
            auto decoded = detail::punycode_decode(ascii_of(std::u32string_view(label).substr(4)));
            if (!decoded || decoded->empty() || is_ascii(*decoded)) return std::nullopt;
            label = std::move(*decoded);
        }
        if (!label_valid(label, be_strict, bidi)) return std::nullopt;
    }
    std::string out;
    for (std::size_t i = 0; i < labels.size(); ++i) {
        if (i > 0) out += '.';
        if (is_ascii(labels[i])) {
            out += ascii_of(labels[i]);
            continue;
        }
        auto encoded = detail::punycode_encode(labels[i]);
        if (!encoded) return std::nullopt;
        out += "xn--";
        out += *encoded;
    }
    if (be_strict) {
        // The root label (an empty last label) and its dot do not count.
        std::string_view name = out;
        if (labels.size() > 1 && labels.back().empty()) name.remove_suffix(1);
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
    if (!be_strict &&
        std::all_of(domain.begin(), domain.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        std::string out(domain);
        std::transform(out.begin(), out.end(), out.begin(),
                       [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; });
        if (out.empty()) return std::nullopt;
        return out;
    }
    auto out = to_ascii(domain, be_strict);
    if (!out || out->empty()) return std::nullopt;
    return out;
}

std::string_view idna_unicode_version() { return detail::idna_data::unicode_version; }

}  // namespace webstd
