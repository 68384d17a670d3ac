#pragma once
// The notification settings of one app on this desktop: the settings address the app opens, the
// program registered for this user as the handler of that address, and the permission that the
// settings window reads and changes — through the app's running notification centre when there is
// one (it owns a well-known name on the session bus), in the centre's state file otherwise.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/expected.hpp"
#include "korvo/notifications/centre.hpp"
#include "korvo/notifications/settings_address.hpp"

namespace platform {

inline constexpr const char* settings_address_type = "x-scheme-handler/x-apple.systempreferences";

// The session-bus name owned by the notification centre of a bundle, and what it offers there.
std::string notification_center_bus_name(std::string_view bundle_identifier);
inline constexpr const char* notification_center_object_path = "/org/korvo/NotificationCenter";
inline constexpr const char* notification_settings_interface = "org.korvo.NotificationCenter.Settings";

// Makes `program` (started as `program --settings <address>`) this user's handler of settings
// addresses: a desktop entry in $XDG_DATA_HOME/applications (~/.local/share) and the default for the
// address's scheme in $XDG_CONFIG_HOME/mimeapps.list (~/.config), other entries there kept. Files
// already as they should be are not rewritten.
common::result<void> register_settings_handler(const std::filesystem::path& program);

// The XDG autostart entry ($XDG_CONFIG_HOME/autostart, ~/.config) that starts `program` (with
// notification_service_argument) at login for the bundle; none when no entry should be there.
std::filesystem::path notification_autostart_entry(const std::string& bundle_identifier);
// Puts the entry in place (unless it already is) or removes it.
common::result<void> set_notification_autostart(const std::string& bundle_identifier,
                                                const std::filesystem::path& program, bool enabled);

// The bundle's permission as its centre holds it.
common::result<AuthorizationStatus> read_authorization(const std::string& bundle_identifier,
                                                       const std::filesystem::path& state_file);
// Changes the bundle's permission; a centre that runs for the bundle is told and keeps it.
common::result<void> change_authorization(const std::string& bundle_identifier, AuthorizationStatus status,
                                          const std::filesystem::path& state_file);

}  // namespace platform
