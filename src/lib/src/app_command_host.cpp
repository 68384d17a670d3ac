#include "korvo/app_command_host.hpp"

#include "korvo/launch_url.hpp"
#include "platform/bundle.hpp"
#include "platform/notification_center.hpp"

namespace korvo {

CommandHost app_command_host(const shell::App& app, const UpdateConfig& update) {
    CommandHost host;
    host.update = update;
    host.relaunch = [app] { app.restart(); };
    host.run_on_main_thread = [app](std::function<void()> task) { app.run_on_main_thread(std::move(task)); };
    host.notifications.running_bundle = platform::running_bundle;
    host.notifications.center = platform::current_notification_center;
    host.notifications.open_address = launch_url;
    return host;
}

}  // namespace korvo
