#include <filesystem>
#include <system_error>

#include "common/log.hpp"
#include "korvo/notifications/availability.hpp"
#include "korvo/notifications/commands.hpp"
#include "platform/bundle.hpp"
#include "platform/notification_settings.hpp"

namespace korvo::notifications {
namespace {

// The desktop knows nothing of the settings address until the notification centre's program in
// this bundle is registered as its handler; done at every call, so a moved or updated bundle is the
// one registered. A failure is logged only: the opener is started either way.
void register_settings_window(const platform::Bundle& bundle) {
    const std::filesystem::path program = bundle.path / "Contents" / "MacOS" / "korvo-notification-center";
    std::error_code error;
    if (!std::filesystem::is_regular_file(program, error)) {
        common::log::warn("no notification settings window in this bundle: {} is missing", program.string());
        return;
    }
    if (common::result<void> registered = platform::register_settings_handler(program); !registered) {
        common::log::warn("could not register the notification settings window: {}", registered.error());
    }
}

}  // namespace

common::result<void> open_notification_settings(const Host& host) {
    // One reading of the bundle for both the check and the registration, so that they agree.
    const std::optional<platform::Bundle> bundle = host.running_bundle();
    std::optional<std::string> identifier = bundle ? bundle_identifier_of(*bundle) : std::nullopt;
    if (!identifier) return common::fail(unavailable_message);
    register_settings_window(*bundle);
    // The identifier goes in as read; the opener gets the address as one argument, never a shell.
    std::string address(platform::settings_address_prefix);
    address.append(*identifier);
    host.open_address(address);
    return {};
}

}  // namespace korvo::notifications
