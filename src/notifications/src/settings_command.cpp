#include "korvo/launch_url.hpp"
#include "korvo/notifications/availability.hpp"
#include "korvo/notifications/commands.hpp"

namespace korvo::notifications {

common::result<void> open_notification_settings() {
    std::optional<std::string> identifier = bundle_identifier();
    if (!identifier) return common::fail(unavailable_message);
    // The identifier goes in as read; the opener gets the address as one argument, never a shell.
    launch_url("x-apple.systempreferences:com.apple.Notifications-Settings.extension?id=" + *identifier);
    return {};
}

}  // namespace korvo::notifications
