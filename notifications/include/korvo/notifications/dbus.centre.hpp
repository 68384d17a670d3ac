#pragma once
// The notification centre on this desktop's notification service (org.freedesktop.Notifications on
// the session bus). The centre runs its own GLib main loop on a thread of its own: D-Bus replies and
// signals, the timers of calendar-triggered requests, and every completion and delegate call happen
// there. Permission, pending requests, requests that came due but no service has taken yet, and the
// notifications on screen with their user information are kept in a state file per bundle identifier.
// A request goes to the service only once the service has an owner and has said what it can do: the
// body is escaped for a service that reads markup, the click action is offered only to one that
// reports actions, and a request with the identifier of one on screen replaces it.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "korvo/notifications/centre.hpp"
#include "korvo/notifications/gtk.permission_prompt.hpp"

// GLib's own name for the connection type, declared here so that users of this header need no GIO header.
typedef struct _GDBusConnection GDBusConnection;  // NOLINT(bugprone-reserved-identifier)

namespace platform {

// How much the centre holds, reported after every change it keeps.
struct NotificationCenterActivity {
    AuthorizationStatus authorization_status = authorization_not_determined;
    std::size_t pending = 0;      // waiting for their time
    std::size_t undelivered = 0;  // due, not yet taken by a notification service
    std::size_t shown = 0;        // on screen and clickable
};

struct DbusNotificationCenterOptions {
    std::string bundle_identifier;
    std::string app_name;                // shown by the service and in the permission prompt
    std::filesystem::path state_file;    // see default_notification_state_file()
    PermissionPrompt prompt;             // asked at the first permission request
    std::function<bool()> app_in_front;  // whether the delegate decides how to present
    // Called on the centre's thread with its bus connection, before the centre's name is taken, so
    // that whatever else is offered there is in place when the name appears.
    std::function<void(GDBusConnection* bus)> serve;
    // When set, a centre that cannot take its name (another process holds it) stays idle, touches
    // neither the state nor the notification service, and calls this once on its thread.
    std::function<void()> name_refused;
    // Called on the centre's thread whenever what it holds has changed, and once at start.
    std::function<void(const NotificationCenterActivity&)> activity;
};

// $XDG_STATE_HOME (or ~/.local/state) /notification-center/state.json
std::filesystem::path default_notification_state_file();

// The sound hint given for the default sound.
inline constexpr const char* default_sound_name = "message-new-instant";

// Starts the centre: reads its state (a damaged file is rewritten empty), shows at once the
// pending requests whose time came while no centre ran and those no service took, and arms the timer
// for the others.
std::shared_ptr<NotificationCenter> start_dbus_notification_center(DbusNotificationCenterOptions options);

}  // namespace platform
