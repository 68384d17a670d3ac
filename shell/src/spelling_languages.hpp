#pragma once
// Which languages text fields are spell-checked in: the user's, as the locale names them.
#include <span>
#include <string>
#include <vector>

namespace shell::detail {

// The spelling languages ("en_US", "de") for the locale's language names in the user's order of
// preference (as LANGUAGE, LC_ALL, LC_MESSAGES and LANG give them, with variants such as "de_DE.UTF-8"
// and "de"): encodings and modifiers dropped, duplicates and the untranslated "C" and "POSIX" left out.
// A locale that names no language at all is the untranslated one, whose texts are English: "en_US".
std::vector<std::string> spelling_languages(std::span<const std::string> locale_names);

}  // namespace shell::detail
