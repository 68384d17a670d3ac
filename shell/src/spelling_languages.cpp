// The spelling languages from the locale's language names.
#include "spelling_languages.hpp"

#include <algorithm>
#include <string_view>

namespace shell::detail {
namespace {

bool lower_letters(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

bool upper_letters(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

// "ll" or "ll_CC" (two or three letters each); anything else is not a language a dictionary is named for.
bool is_language_tag(std::string_view tag) {
    const auto separator = tag.find('_');
    const std::string_view language = tag.substr(0, separator);
    if (language.size() < 2 || language.size() > 3 || !lower_letters(language)) return false;
    if (separator == std::string_view::npos) return true;
    const std::string_view country = tag.substr(separator + 1);
    return country.size() >= 2 && country.size() <= 3 && upper_letters(country);
}

}  // namespace

std::vector<std::string> spelling_languages(std::span<const std::string> locale_names) {
    std::vector<std::string> languages;
    for (const auto& name : locale_names) {
        std::string_view tag = name;
        tag = tag.substr(0, tag.find('@'));
        tag = tag.substr(0, tag.find('.'));
        if (!is_language_tag(tag)) continue;
        if (std::find(languages.begin(), languages.end(), tag) == languages.end()) languages.emplace_back(tag);
    }
    if (languages.empty()) languages.emplace_back("en_US");
    return languages;
}

}  // namespace shell::detail
