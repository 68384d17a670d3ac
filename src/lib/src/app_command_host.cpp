#include "korvo/app_command_host.hpp"

#include "korvo/app_notification_centre.hpp"
#include "korvo/launch_url.hpp"
#include "platform/bundle.hpp"

namespace korvo {

CommandHost app_command_host(const shell::App& app, const UpdateConfig& update) {
    CommandHost host;
    host.update = update;
    host.relaunch = [app] { app.restart(); };
    host.run_on_main_thread = [app](std::function<void()> task) { app.run_on_main_thread(std::move(task)); };
    host.notifications.running_bundle = platform::running_bundle;
    // The one centre of the process, which the set-up hook hands to attach once the first page is in; a
    // command that comes earlier starts it.
    host.notifications.center = [](std::string_view) { return app_notification_centre(); };
    host.notifications.open_address = launch_url;
    return host;
}

}  // namespace korvo
