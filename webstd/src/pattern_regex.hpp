#pragma once
// The regular-expression engine behind URL patterns: PCRE2 in UTF mode, set up to read the
// expressions with the ECMAScript meanings that patterns are written in, and bounded in work per match.
#include "common/expected.hpp"
#include "webstd/url_pattern.hpp"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace webstd::detail {

class PatternRegex {
  public:
    static common::expected<PatternRegex, UrlPatternError> compile(const std::string& source, bool ignore_case);

    // The captured groups (without group 0) of a whole-subject match, or nothing when there is no
    // match or the match would take too long.
    std::optional<std::vector<std::optional<std::string>>> match(std::string_view subject) const;
    bool matches(std::string_view subject) const;

  private:
    struct Compiled;
    std::shared_ptr<const Compiled> compiled_;
};

}  // namespace webstd::detail
