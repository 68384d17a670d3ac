#include "korvo/notifications/availability.hpp"
#include "korvo/notifications/commands.hpp"
#include "korvo/notifications/settings_address.hpp"

namespace korvo::notifications {

common::result<void> open_notification_settings(void (*open_address)(std::string_view address)) {
    std::optional<std::string> identifier = bundle_identifier();
    if (!identifier) return common::fail(unavailable_message);
    // The desktop knows nothing of the settings address until it is told who opens it; the opener is
    // started either way.
    platform::prepare_settings_address();
    // The identifier goes in as read; the opener gets the address as one argument, never a shell.
    open_address(std::string(platform::settings_address_prefix) + *identifier);
    return {};
}

}  // namespace korvo::notifications
