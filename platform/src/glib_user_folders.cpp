// The user's folders from GLib: the XDG base directories and the xdg-user-dirs names.
#include <glib.h>

#include "platform/user_folders.hpp"

namespace platform {
namespace {

// Turns GLib's null for a folder that is not configured into nothing, since building a std::string
// from null is undefined. The copy is needed because GLib owns the returned text.
std::optional<std::string> named(GUserDirectory which) {
    const char* path = g_get_user_special_dir(which);
    if (!path) return std::nullopt;
    return std::string(path);
}

}  // namespace

// Each base folder follows its XDG variable, such as XDG_CONFIG_HOME, and GLib supplies the
// default under home when that is unset. GLib remembers these answers, so a later change of the
// environment may not show here.
std::optional<std::string> user_folder(UserFolder folder) {
    switch (folder) {
        case UserFolder::home:
            return std::string(g_get_home_dir());
        case UserFolder::temp:
            return std::string(g_get_tmp_dir());
        case UserFolder::config:
            return std::string(g_get_user_config_dir());
        case UserFolder::data:
            return std::string(g_get_user_data_dir());
        case UserFolder::cache:
            return std::string(g_get_user_cache_dir());
        case UserFolder::runtime:
            return std::string(g_get_user_runtime_dir());
        case UserFolder::state:
            // This call came to GLib later than the others here, so it sets the oldest GLib that
            // can build the file.
            return std::string(g_get_user_state_dir());
        case UserFolder::desktop:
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
    // No case matched: the value is not one of the enumerators handled above.
    return std::nullopt;
}

}  // namespace platform
