#define PCRE2_CODE_UNIT_WIDTH 8
#include "pattern_regex.hpp"

#include "ecmascript_regex.hpp"

#include <pcre2.h>

namespace webstd::detail {

namespace {
// Bounds on one match: the backtracking steps and the memory for backtracking frames. A pattern that
// needs more (catastrophic backtracking on a long address) simply does not match.
constexpr uint32_t match_limit = 10'000'000;
constexpr uint32_t heap_limit_kib = 64 * 1024;

// The translation puts callout N right after capturing group N where an empty iteration of that group
// must fail (ECMAScript's rule for quantified groups): a non-zero answer backtracks from here.
int fail_empty_iteration(pcre2_callout_block* block, void*) {
    const uint32_t group = block->callout_number;
    if (group == 0 || group >= block->capture_top) return 0;
    const PCRE2_SIZE start = block->offset_vector[2 * group];
    return start != PCRE2_UNSET && start == block->offset_vector[2 * group + 1] ? 1 : 0;
}
}  // namespace

struct PatternRegex::Compiled {
    pcre2_code* code = nullptr;
    pcre2_match_context* context = nullptr;
    ~Compiled() {
        pcre2_match_context_free(context);
        pcre2_code_free(code);
    }
};

common::expected<PatternRegex, UrlPatternError> PatternRegex::compile(const std::string& source, bool ignore_case) {
    // ECMAScript readings on top of the translation: "$" only at the very end, and a backreference to
    // a group that did not take part matches the empty string.
    uint32_t options = PCRE2_UTF | PCRE2_DOLLAR_ENDONLY | PCRE2_MATCH_UNSET_BACKREF | PCRE2_NEVER_BACKSLASH_C;
    if (ignore_case) options |= PCRE2_CASELESS;
    auto translated = ecmascript_to_pcre2(source);
    if (!translated)
        return common::unexpected(UrlPatternError{UrlPatternErrorKind::invalid_regexp,
                                                  "invalid regular expression: " + translated.error().text});
    const std::string& pcre_source = *translated;
    pcre2_compile_context* compile_context = pcre2_compile_context_create(nullptr);
    pcre2_set_parens_nest_limit(compile_context, 100);
    int error_code = 0;
    PCRE2_SIZE error_offset = 0;
    pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pcre_source.data()), pcre_source.size(), options,
                                     &error_code, &error_offset, compile_context);
    pcre2_compile_context_free(compile_context);
    if (code == nullptr) {
        PCRE2_UCHAR text[256];
        pcre2_get_error_message(error_code, text, sizeof text);
        return common::unexpected(
            UrlPatternError{UrlPatternErrorKind::invalid_regexp,
                            "invalid regular expression: " + std::string(reinterpret_cast<char*>(text))});
    }
    auto compiled = std::make_shared<Compiled>();
    compiled->code = code;
    compiled->context = pcre2_match_context_create(nullptr);
    pcre2_set_match_limit(compiled->context, match_limit);
    pcre2_set_heap_limit(compiled->context, heap_limit_kib);
    pcre2_set_callout(compiled->context, fail_empty_iteration, nullptr);
    PatternRegex regex;
    regex.compiled_ = std::move(compiled);
    return regex;
}

std::optional<std::vector<std::optional<std::string>>> PatternRegex::match(std::string_view subject) const {
    pcre2_match_data* data = pcre2_match_data_create_from_pattern(compiled_->code, nullptr);
    if (data == nullptr) return std::nullopt;
    // Ill-formed UTF-8 in the subject is an error here, which reads as no match.
    const int rc = pcre2_match(compiled_->code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), 0, 0,
                               data, compiled_->context);
    if (rc < 0) {
        pcre2_match_data_free(data);
        return std::nullopt;
    }
    uint32_t capture_count = 0;
    pcre2_pattern_info(compiled_->code, PCRE2_INFO_CAPTURECOUNT, &capture_count);
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data);
    std::vector<std::optional<std::string>> groups;
    groups.reserve(capture_count);
    for (uint32_t i = 1; i <= capture_count; ++i) {
        const PCRE2_SIZE start = ovector[2 * i];
        const PCRE2_SIZE end = ovector[2 * i + 1];
        if (start == PCRE2_UNSET)
            groups.emplace_back();
        else
            groups.emplace_back(std::string(subject.substr(start, end - start)));
    }
    pcre2_match_data_free(data);
    return groups;
}

bool PatternRegex::matches(std::string_view subject) const { return match(subject).has_value(); }

}  // namespace webstd::detail
