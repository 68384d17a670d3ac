// The user's folders: home and the XDG base folders by their rules, the rest (temporary, runtime and the
// xdg-user-dirs names) from GLib.
#include <glib.h>

#include "platform/user_folders.hpp"
#include "platform/xdg.base_folders.hpp"

namespace platform {
namespace {

// GLib keeps ownership of the path it returns, so it is copied. Null means the folder is not set
// up, which reaches the caller of user_folder as nothing.
std::optional<std::string> named(GUserDirectory which) {
    const char* path = g_get_user_special_dir(which);
    if (!path) return std::nullopt;
    return std::string(path);
}

}  // namespace

// Only the xdg-user-dirs names can come back empty among the listed cases; the others always build
// a string.
std::optional<std::string> user_folder(UserFolder folder) {
    switch (folder) {
        case UserFolder::home:
            return home_folder().string();
        case UserFolder::temp:
            return std::string(g_get_tmp_dir());
        case UserFolder::config:
            return xdg_base_folder(XdgBase::config).string();
        case UserFolder::data:
            return xdg_base_folder(XdgBase::data).string();
        case UserFolder::cache:
            return xdg_base_folder(XdgBase::cache).string();
        case UserFolder::runtime:
            // Without XDG_RUNTIME_DIR, GLib answers with the user's cache folder, so this path may
            // not be a private per-session folder.
            return std::string(g_get_user_runtime_dir());
        case UserFolder::state:
            return xdg_base_folder(XdgBase::state).string();
        case UserFolder::desktop:
            // GLib falls back to Desktop under the home folder when this one is not configured;
            // the other special folders have no such fallback.
            return named(G_USER_DIRECTORY_DESKTOP);
        case UserFolder::documents:
            return named(G_USER_DIRECTORY_DOCUMENTS);
        case UserFolder::downloads:
            return named(G_USER_DIRECTORY_DOWNLOAD);
        case UserFolder::music:
            return named(G_USER_DIRECTORY_MUSIC);
        case UserFolder::pictures:
            return named(G_USER_DIRECTORY_PICTURES);
        case UserFolder::public_share:
            return named(G_USER_DIRECTORY_PUBLIC_SHARE);
        case UserFolder::templates:
            return named(G_USER_DIRECTORY_TEMPLATES);
        case UserFolder::videos:
            return named(G_USER_DIRECTORY_VIDEOS);
    }
    // Reached only by a value that matches no case above.
    return std::nullopt;
}

}  // namespace platform
