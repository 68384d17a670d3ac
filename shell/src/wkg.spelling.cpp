// Spell-checking of the pages' text fields, in the user's languages, with the system's dictionaries
// through the engine's spell-checker; misspellings are underlined and the context menu offers corrections.
#include <string>
#include <vector>

#include "common/log.hpp"
#include "gtk.internal.hpp"
#include "spelling_languages.hpp"

namespace shell::detail {

void enable_spell_checking(WebKitWebContext* context) {
    std::vector<std::string> locale_names;
    for (const gchar* const* name = g_get_language_names(); name && *name; ++name) locale_names.emplace_back(*name);
    const std::vector<std::string> languages = spelling_languages(locale_names);
    std::vector<const gchar*> list;
    for (const auto& language : languages) list.push_back(language.c_str());
    list.push_back(nullptr);
    webkit_web_context_set_spell_checking_languages(context, list.data());
    webkit_web_context_set_spell_checking_enabled(context, TRUE);
    std::string named;
    for (const auto& language : languages) named.append(named.empty() ? "" : ", ").append(language);
    common::log::info("spell-checking in {}", named);
}

}  // namespace shell::detail
