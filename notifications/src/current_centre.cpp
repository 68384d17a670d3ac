#include <unistd.h>

#include <filesystem>
#include <mutex>

#include "korvo/notifications/dbus.centre.hpp"
#include "korvo/notifications/dbus.service.hpp"
#include "korvo/notifications/gtk.permission_prompt.hpp"
#include "platform/bundle.hpp"

namespace platform {
namespace {

std::mutex center_mutex;

// The application's centre lives as long as the process: it is never destroyed, so no completion
// or delegate call can outlive it.
std::shared_ptr<NotificationCenter>& installed_center() {
    static auto* center = new std::shared_ptr<NotificationCenter>();
    return *center;
}

}  // namespace

std::shared_ptr<NotificationCenter> current_notification_center(std::string_view bundle_identifier) {
    std::lock_guard lock(center_mutex);
    std::shared_ptr<NotificationCenter>& center = installed_center();
    if (!center) {
        // The bundle's own notification service when it ships one; the centre inside this process
        // otherwise.
        const std::optional<Bundle> bundle = running_bundle();
        const std::filesystem::path program =
            bundle ? bundle->path / "Contents" / "MacOS" / notification_service_program : std::filesystem::path();
        if (bundle && ::access(program.c_str(), X_OK) == 0) {
            NotificationServiceClientOptions options;
            options.bundle_identifier = std::string(bundle_identifier);
            options.program = program;
            options.app_in_front = gtk_app_in_front;
            center = start_notification_service_client(std::move(options));
            return center;
        }
        DbusNotificationCenterOptions options;
        options.bundle_identifier = std::string(bundle_identifier);
        options.app_name = bundle && bundle->name ? *bundle->name : options.bundle_identifier;
        options.state_file = default_notification_state_file();
        options.prompt = gtk_permission_prompt();
        options.app_in_front = gtk_app_in_front;
        center = start_dbus_notification_center(std::move(options));
    }
    return center;
}

void use_notification_center(std::shared_ptr<NotificationCenter> center) {
    std::lock_guard lock(center_mutex);
    installed_center() = std::move(center);
}

}  // namespace platform
