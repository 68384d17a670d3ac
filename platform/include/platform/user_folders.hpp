#pragma once
// The user's folders, as the desktop names them.
#include <filesystem>
#include <optional>
#include <string>

namespace platform {

enum class UserFolder {
    home,
    temp,
    config,
    data,
    cache,
    runtime,
    state,
    // The folders a user sees by name; a user may have none of each.
    desktop,
    documents,
    downloads,
    music,
    pictures,
    public_share,
    templates,
    videos,
};

// The folder's path; nothing when the user has no such folder (only the named ones may be missing).
std::optional<std::string> user_folder(UserFolder folder);

}  // namespace platform
