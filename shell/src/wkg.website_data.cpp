// What pages store, kept for the user between starts: local storage, IndexedDB, caches and cookies, in the
// application's own folders. Without a persistent cookie store the engine keeps cookies in memory only,
// and a login would not survive a restart or an update.
#include <glib/gstdio.h>

#include "gtk.internal.hpp"
#include "platform/xdg.base_folders.hpp"

namespace shell::detail {

std::string website_data_directory(const AppInfo& info) {
    return (platform::xdg_base_folder(platform::XdgBase::data) / info.identifier).string();
}

WebKitWebContext* create_web_context(const AppInfo& info) {
    const std::string data = website_data_directory(info);
    const std::string cache = (platform::xdg_base_folder(platform::XdgBase::cache) / info.identifier).string();
    WebKitWebsiteDataManager* manager =
        WEBKIT_WEBSITE_DATA_MANAGER(g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory", data.c_str(),
                                                 "base-cache-directory", cache.c_str(), nullptr));
    // Private to the user: sessions live here.
    g_mkdir_with_parents(data.c_str(), 0700);
    char* cookies = g_build_filename(data.c_str(), "cookies.sqlite", nullptr);
    webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(manager), cookies,
                                                 WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    g_free(cookies);
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
    g_object_unref(manager);
    return context;
}

}  // namespace shell::detail
