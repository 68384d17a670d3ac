// Showing a file in its folder: the desktop's file manager, through the freedesktop FileManager1
// interface on the session bus, opens the folder with the file selected. Without one (none installed,
// none answering), the folder itself goes to the opener, so the user still gets there.
#include <gio/gio.h>

#include <filesystem>
#include <memory>
#include <string>

#include "common/log.hpp"
#include "shell/opener.hpp"

namespace shell {
namespace {

constexpr const char* file_manager_name = "org.freedesktop.FileManager1";
constexpr const char* file_manager_path = "/org/freedesktop/FileManager1";

void open_folder_instead(const std::string& folder, const char* why) {
    common::log::info("no file manager showed {}: {}; opening the folder", folder, why);
    if (auto opened = open_with_default_application(folder); !opened)
        common::log::warn("could not open {}: {}", folder, opened.error().text);
}

void on_shown(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<std::string> folder(static_cast<std::string*>(data));
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    if (reply) {
        g_variant_unref(reply);
        return;
    }
    open_folder_instead(*folder, error->message);
    g_error_free(error);
}

}  // namespace

common::result<void> show_in_file_manager(const std::string& path) {
    const std::string folder = std::filesystem::path(path).parent_path().string();
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        open_folder_instead(folder, error->message);
        g_error_free(error);
        return {};
    }
    char* uri = g_filename_to_uri(path.c_str(), nullptr, &error);
    if (!uri) {
        std::string text = error->message;
        g_error_free(error);
        g_object_unref(bus);
        return common::fail(text);
    }
    const char* uris[] = {uri, nullptr};
    g_dbus_connection_call(bus, file_manager_name, file_manager_path, file_manager_name, "ShowItems",
                           g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, on_shown,
                           new std::string(folder));
    g_free(uri);
    g_object_unref(bus);
    return {};
}

}  // namespace shell
