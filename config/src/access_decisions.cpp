/*
 * Answers repeated access questions from a mutex-guarded table in which one string built from the
 * command and the four origin fields stands for a call. The caller asks first, works out the
 * answer itself on a miss, then stores it. Both operations apply the same size limit before
 * building a key, so an oversized call costs only a sum.
 */
#include "config/access_decisions.hpp"

namespace korvo::config {
namespace {

// Each part with its length in front: no choice of characters in a name or an address can make two
// different calls share a key.
std::string key_of(std::string_view command, const shell::CallOrigin& origin) {
    // Without the lengths, "a" then "bc" and "ab" then "c" would both give "abc"; here they give
    // "1:a2:bc" and "2:ab1:c".
    std::string key;
    for (std::string_view part : {command, std::string_view(origin.page_url), std::string_view(origin.page_origin),
                                  std::string_view(origin.window_label), std::string_view(origin.webview_label)}) {
        key += std::to_string(part.size());
        key += ':';
        key += part;
    }
    return key;
}

std::size_t key_size(std::string_view command, const shell::CallOrigin& origin) {
    return command.size() + origin.page_url.size() + origin.page_origin.size() + origin.window_label.size() +
           origin.webview_label.size();
}

}  // namespace

std::optional<bool> AccessDecisions::find(std::string_view command, const shell::CallOrigin& origin) const {
    if (key_size(command, origin) > longest_key) return std::nullopt;
    const std::string key = key_of(command, origin);
    std::lock_guard lock(mutex_);
    auto it = decisions_.find(key);
    if (it == decisions_.end()) return std::nullopt;
    return it->second;
}

void AccessDecisions::remember(std::string_view command, const shell::CallOrigin& origin, bool allowed) {
    if (key_size(command, origin) > longest_key) return;
    std::string key = key_of(command, origin);
    std::lock_guard lock(mutex_);
    if (decisions_.size() >= most_entries) decisions_.clear();
    decisions_.insert_or_assign(std::move(key), allowed);
}

}  // namespace korvo::config
