// The desktop's centre: the bundle's own notification service when the bundle ships it, the centre on
// the session bus inside this process otherwise.
#include <unistd.h>

#include <filesystem>
#include <mutex>
#include <vector>

#include "korvo/notifications/dbus.centre.hpp"
#include "korvo/notifications/dbus.service.hpp"
#include "korvo/notifications/desktop_centre.hpp"
#include "korvo/notifications/gtk.permission_prompt.hpp"
#include "platform/bundle.hpp"

namespace korvo::notifications {

std::shared_ptr<platform::NotificationCenter> desktop_notification_centre(const std::string& bundle_identifier) {
    const std::optional<platform::Bundle> bundle = platform::running_bundle();
    const std::filesystem::path program =
        bundle ? bundle->path / "Contents" / "MacOS" / platform::notification_service_program : std::filesystem::path();
    std::shared_ptr<platform::NotificationCenter> centre;
    if (bundle && ::access(program.c_str(), X_OK) == 0) {
        platform::NotificationServiceClientOptions options;
        options.bundle_identifier = bundle_identifier;
        options.program = program;
        centre = platform::start_notification_service_client(std::move(options));
    } else {
        platform::DbusNotificationCenterOptions options;
        options.bundle_identifier = bundle_identifier;
        options.app_name = bundle && bundle->name ? *bundle->name : options.bundle_identifier;
        options.state_file = platform::default_notification_state_file();
        options.prompt = platform::gtk_permission_prompt();
        options.app_in_front = platform::gtk_app_in_front;
        centre = platform::start_dbus_notification_center(std::move(options));
    }
    // Kept for the whole process (see the header): these references are never given back.
    static std::mutex kept_mutex;
    static auto* kept = new std::vector<std::shared_ptr<platform::NotificationCenter>>();
    std::lock_guard lock(kept_mutex);
    kept->push_back(centre);
    return centre;
}

}  // namespace korvo::notifications
