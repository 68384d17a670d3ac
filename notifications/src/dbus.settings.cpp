/*
 * Derives the bus name and autostart file of a bundle's notification centre, installs the desktop
 * entries that start it or open its settings, and reads or changes the bundle's permission.
 * Permission goes through a short-lived bus connection to the running centre, and through the
 * state file when no centre owns the name. Desktop files are built in memory as key files and then
 * go through write_if_changed, so repeating a call with the same outcome leaves them untouched.
 * Except in prepare_settings_address, which only logs, write failures go back to the caller.
 */
#include "korvo/notifications/dbus.settings.hpp"

#include <gio/gio.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include <unistd.h>

#include "common/log.hpp"
#include "dbus.session_bus.hpp"
#include "dbus.state.hpp"
#include "korvo/notifications/dbus.service.hpp"
#include "platform/bundle.hpp"
#include "platform/files.hpp"
#include "platform/xdg.base_folders.hpp"
#include "platform/xdg.desktop_entry.hpp"

namespace platform {
namespace {

namespace fs = std::filesystem;

constexpr const char* handler_desktop_id = "korvo-notification-settings.desktop";
constexpr const char* bus_name_prefix = "org.korvo.NotificationCenter.";

// A file that cannot be opened gives an empty optional, an empty file gives an empty string.
// write_if_changed relies on the difference: an absent file never equals the wanted text, so it is
// written even when that text is empty.
std::optional<std::string> file_text(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Replaces the file whole unless it already holds the text.
common::result<void> write_if_changed(const fs::path& file, const std::string& text) {
    if (file_text(file) == text) return {};
    return write_file_atomically(file, text);
}

// Copies the text because GLib allocates the buffer and it has to be released with g_free. The key
// file itself stays with the caller.
std::string key_file_text(GKeyFile* keys) {
    gchar* data = g_key_file_to_data(keys, nullptr, nullptr);
    std::string text = data != nullptr ? data : "";
    g_free(data);
    return text;
}

// The running centre is asked only over the session bus; without one, the state file holds the answer.
GDBusConnection* session_bus() {
    common::result<GDBusConnection*> bus = freedesktop::open_session_bus();
    if (bus) return *bus;
    common::log::info("the notification permission goes through the state file: {}", bus.error().text);
    return nullptr;
}

void close_bus(GDBusConnection* bus) {
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
}

// Blocks for the bus daemon's answer. A failed call leaves owned at FALSE, so it counts as no
// running centre and callers go on to the state file.
bool name_has_owner(GDBusConnection* bus, const std::string& name) {
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
        g_variant_new("(s)", name.c_str()), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    gboolean owned = FALSE;
    if (reply != nullptr) {
        g_variant_get(reply, "(b)", &owned);
        g_variant_unref(reply);
    }
    return owned;
}

// Calls the running centre of the bundle; none when no centre owns its name.
std::optional<common::result<GVariant*>> call_center(GDBusConnection* bus, const std::string& bundle_identifier,
                                                     const char* method, GVariant* parameters,
                                                     const GVariantType* reply_type) {
    const std::string name = notification_center_bus_name(bundle_identifier);
    // Asking for the owner first separates "no centre" (empty optional) from "the centre failed"
    // (an error inside it). A centre that leaves between this check and the call below shows up as
    // an error, not as absent.
    if (!name_has_owner(bus, name)) {
        // Parameters arrive as a floating variant, which the call below would consume. No call is
        // made on this path, so the reference is sunk and dropped here to free it.
        if (parameters != nullptr) g_variant_unref(g_variant_ref_sink(parameters));
        return std::nullopt;
    }
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(bus, name.c_str(), notification_center_object_path,
                                                  notification_settings_interface, method, parameters, reply_type,
                                                  G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, nullptr, &error);
    if (reply == nullptr) {
        std::string text = error->message;
        g_error_free(error);
        return common::result<GVariant*>(common::fail("the notification centre did not answer: " + text));
    }
    // The reply's reference passes to the caller, which has to unref it.
    return common::result<GVariant*>(reply);
}

}  // namespace

// Registers the settings window only when the bundle really contains the program, so no desktop
// entry is made to point at a missing file. Failures are logged and never reach the caller.
void prepare_settings_address(const Bundle& bundle) {
    const fs::path program = bundle.path / "Contents" / "MacOS" / notification_service_program;
    std::error_code error;
    if (!fs::is_regular_file(program, error)) {
        common::log::warn("no notification settings window in this bundle: {} is missing", program.string());
        return;
    }
    if (common::result<void> registered = register_settings_handler(program); !registered) {
        common::log::warn("could not register the notification settings window: {}", registered.error().text);
    }
}

// The mapping is one to one, because '_' is escaped too: "com.example.app" becomes
// "app_com_2Eexample_2Eapp" and "a_b" becomes "app_a_5Fb". The "app_" start keeps the element from
// beginning with a digit, which D-Bus forbids, and from being empty. Client and centre meet only
// if both derive the same name, so a change here also moves the autostart file.
std::string notification_center_bus_name(std::string_view bundle_identifier) {
    // Bus name elements hold letters, digits, '_' and '-' only: every other byte is written as _XX.
    std::string element = "app_";
    static constexpr char hex[] = "0123456789ABCDEF";
    // Bytes are taken as unsigned so that values above 127 give indexes 0 to 15 into hex; '.' is
    // 0x2E and yields '2' and 'E'.
    for (unsigned char c : bundle_identifier) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-') {
            element += static_cast<char>(c);
        } else {
            element += '_';
            element += hex[c >> 4];
            element += hex[c & 15];
        }
    }
    std::string name = bus_name_prefix + element;
    // D-Bus limits names to 255 bytes. The prefix takes 29 and "app_" 4, which leaves 222 for the
    // escaped identifier: 74 dots still fit, 75 do not. The digest form has a fixed length of 29 +
    // 7 + 64 = 100, and its "sha256_" start cannot clash with "app_".
    if (name.size() <= 255) return name;
    // Too long for a bus name: a digest stands for the identifier.
    gchar* digest = g_compute_checksum_for_data(
        G_CHECKSUM_SHA256, reinterpret_cast<const guchar*>(bundle_identifier.data()), bundle_identifier.size());
    name = std::string(bus_name_prefix) + "sha256_" + digest;
    g_free(digest);
    return name;
}

// Works in two steps: the desktop entry is written first, then mimeapps.list is pointed at it. If
// the entry cannot be written the function returns before the second step, so the address type is
// not newly tied to an entry that was never saved.
common::result<void> register_settings_handler(const fs::path& program) {
    const fs::path entry_file = xdg_base_folder(XdgBase::data) / "applications" / handler_desktop_id;
    GKeyFile* entry = g_key_file_new();
    g_key_file_set_string(entry, G_KEY_FILE_DESKTOP_GROUP, G_KEY_FILE_DESKTOP_KEY_TYPE, "Application");
    g_key_file_set_string(entry, G_KEY_FILE_DESKTOP_GROUP, G_KEY_FILE_DESKTOP_KEY_NAME, "Notification Settings");
    // The desktop replaces %u with the address being opened, so the program receives it right
    // after --settings.
    g_key_file_set_string(entry, G_KEY_FILE_DESKTOP_GROUP, G_KEY_FILE_DESKTOP_KEY_EXEC,
                          (exec_argument(program.string()) + " --settings %u").c_str());
    g_key_file_set_string(entry, G_KEY_FILE_DESKTOP_GROUP, G_KEY_FILE_DESKTOP_KEY_ICON,
                          "preferences-system-notifications");
    g_key_file_set_boolean(entry, G_KEY_FILE_DESKTOP_GROUP, G_KEY_FILE_DESKTOP_KEY_NO_DISPLAY, TRUE);
    g_key_file_set_string(entry, G_KEY_FILE_DESKTOP_GROUP, "MimeType",
                          (std::string(settings_address_type) + ";").c_str());
    const std::string entry_text = key_file_text(entry);
    g_key_file_unref(entry);
    if (common::result<void> written = write_if_changed(entry_file, entry_text); !written) return written;

    // The user's other associations stay; only this address type's default and association change.
    const fs::path associations = xdg_base_folder(XdgBase::config) / "mimeapps.list";
    GKeyFile* list = g_key_file_new();
    // A missing mimeapps.list is no error; the key file then starts empty and the file is created
    // with just these two groups.
    if (std::optional<std::string> text = file_text(associations)) {
        GError* error = nullptr;
        // A file that does not parse ends the call without a write. Going on with an empty key
        // file would replace all of the user's associations.
        if (!g_key_file_load_from_data(list, text->data(), text->size(),
                                       GKeyFileFlags(G_KEY_FILE_KEEP_COMMENTS | G_KEY_FILE_KEEP_TRANSLATIONS),
                                       &error)) {
            std::string failure = error->message;
            g_error_free(error);
            g_key_file_unref(list);
            return common::fail("could not read " + associations.string() + ": " + failure);
        }
    }
    // Both keys hold lists separated by semicolons. Setting them replaces the whole list for this
    // one type, so another handler listed there for it is dropped.
    const std::string value = std::string(handler_desktop_id) + ";";
    g_key_file_set_string(list, "Default Applications", settings_address_type, value.c_str());
    g_key_file_set_string(list, "Added Associations", settings_address_type, value.c_str());
    const std::string list_text = key_file_text(list);
    g_key_file_unref(list);
    return write_if_changed(associations, list_text);
}

// Reuses the bus name without its prefix, so each bundle gets its own entry: "com.example.app"
// gives a file name ending in "-app_com_2Eexample_2Eapp.desktop".
fs::path notification_autostart_entry(const std::string& bundle_identifier) {
    // The bus name's element is safe in a file name as well.
    const std::string name = notification_center_bus_name(bundle_identifier);
    return xdg_base_folder(XdgBase::config) / "autostart" /
           (std::string(notification_service_program) + "-" + name.substr(std::string_view(bus_name_prefix).size()) +
            ".desktop");
}

// Enabling writes the entry that starts the service at login; disabling deletes it. Disabling
// twice succeeds, because fs::remove reports no error for a file that is already gone.
common::result<void> set_notification_autostart(const std::string& bundle_identifier, const fs::path& program,
                                                bool enabled) {
    const fs::path entry_file = notification_autostart_entry(bundle_identifier);
    if (!enabled) {
        std::error_code error;
        fs::remove(entry_file, error);
        if (error) return common::fail("could not remove " + entry_file.string() + ": " + error.message());
        return {};
    }
    GKeyFile* entry = g_key_file_new();
    g_key_file_set_string(entry, G_KEY_FILE_DESKTOP_GROUP, G_KEY_FILE_DESKTOP_KEY_TYPE, "Application");
    g_key_file_set_string(entry, G_KEY_FILE_DESKTOP_GROUP, G_KEY_FILE_DESKTOP_KEY_NAME, "Notification Center");
    g_key_file_set_string(entry, G_KEY_FILE_DESKTOP_GROUP, G_KEY_FILE_DESKTOP_KEY_EXEC,
                          (exec_argument(program.string()) + " " + notification_service_argument).c_str());
    g_key_file_set_boolean(entry, G_KEY_FILE_DESKTOP_GROUP, G_KEY_FILE_DESKTOP_KEY_NO_DISPLAY, TRUE);
    g_key_file_set_string(entry, G_KEY_FILE_DESKTOP_GROUP, "X-Korvo-Bundle-Identifier", bundle_identifier.c_str());
    const std::string entry_text = key_file_text(entry);
    g_key_file_unref(entry);
    return write_if_changed(entry_file, entry_text);
}

common::result<AuthorizationStatus> read_authorization(const std::string& bundle_identifier,
                                                       const fs::path& state_file) {
    if (GDBusConnection* bus = session_bus()) {
        std::optional<common::result<GVariant*>> reply =
            call_center(bus, bundle_identifier, "GetAuthorization", nullptr, G_VARIANT_TYPE("(x)"));
        // The reply holds its own reference, so it stays readable after the connection is closed.
        // Closing here covers all the paths below.
        close_bus(bus);
        // Once a centre owns the name its answer is final: an error is returned as such and the
        // file is not consulted. Only an empty optional falls through to the file.
        if (reply) {
            if (!*reply) return common::fail(reply->error());
            gint64 status = 0;
            g_variant_get(**reply, "(x)", &status);
            g_variant_unref(**reply);
            return status;
        }
    }
    return load_notification_state(state_file, bundle_identifier).state.authorization_status;
}

common::result<void> change_authorization(const std::string& bundle_identifier, AuthorizationStatus status,
                                          const fs::path& state_file) {
    GDBusConnection* bus = session_bus();
    // An empty optional means there was nobody to tell, either without a bus or without a centre;
    // otherwise it holds the centre's success or failure. A new parameter variant is built on each
    // run because the call consumes it, which lets the lambda run twice.
    const auto tell_center = [&]() -> std::optional<common::result<void>> {
        if (bus == nullptr) return std::nullopt;
        std::optional<common::result<GVariant*>> reply = call_center(
            bus, bundle_identifier, "SetAuthorization", g_variant_new("(x)", static_cast<gint64>(status)), nullptr);
        if (!reply) return std::nullopt;
        if (!*reply) return common::result<void>(common::fail(reply->error()));
        g_variant_unref(**reply);
        return common::result<void>();
    };
    std::optional<common::result<void>> told = tell_center();
    // Only the absence of a centre leads to the file. A centre that refuses or fails leaves the
    // file alone, and its error is returned.
    if (!told) {
        told = save_authorization_status(state_file, bundle_identifier, status);
        // A centre takes its name before it reads the file: one that started while the file was
        // being written may have read the old permission, and is told as well.
        if (*told) {
            // If a centre has appeared by now, its result replaces that of the file, so its
            // failure is reported even though the file already holds the new status. With still no
            // centre, the file's success stands.
            if (std::optional<common::result<void>> late = tell_center()) told = *late;
        }
    }
    // The connection is closed only here because tell_center may use it a second time after the
    // file is written.
    if (bus != nullptr) close_bus(bus);
    return *told;
}

}  // namespace platform
