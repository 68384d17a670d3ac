#include "korvo/notifications/availability.hpp"
#include "korvo/notifications/commands.hpp"
#include "korvo/notifications/settings_address.hpp"

namespace korvo::notifications {

common::result<void> open_notification_settings(const Host& host) {
    // One reading of the bundle for both the check and the desktop's preparation, so that they agree.
    const std::optional<platform::Bundle> bundle = host.running_bundle();
    std::optional<std::string> identifier = bundle ? bundle_identifier_of(*bundle) : std::nullopt;
    if (!identifier) return common::fail(unavailable_message);
    // The desktop knows nothing of the settings address until it is told who opens it; the opener is
    // started either way.
    platform::prepare_settings_address(*bundle);
    // The identifier goes in as read; the opener gets the address as one argument, never a shell.
    std::string address(platform::settings_address_prefix);
    address.append(*identifier);
    host.open_address(address);
    return {};
}

}  // namespace korvo::notifications
