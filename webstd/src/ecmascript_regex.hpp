#pragma once
// Custom groups in URL patterns are ECMAScript regular expressions (Unicode-sets mode). This rewrites
// one into the PCRE2 dialect with the same meaning, and refuses what ECMAScript refuses, so that
// engine-specific syntax (recursion, verbs, possessive quantifiers, \Q...\E and the like) never runs.
#include "common/expected.hpp"

#include <string>
#include <string_view>

namespace webstd::detail {

common::result<std::string> ecmascript_to_pcre2(std::string_view source);

}  // namespace webstd::detail
