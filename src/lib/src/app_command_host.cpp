#include "korvo/app_command_host.hpp"

#include "korvo/launch_url.hpp"
#include "korvo/notifications/delegate.hpp"
#include "platform/bundle.hpp"

namespace korvo {

CommandHost app_command_host(const shell::App& app, const UpdateConfig& update) {
    CommandHost host;
    host.update = update;
    host.relaunch = [app] { app.restart(); };
    host.run_on_main_thread = [app](std::function<void()> task) { app.run_on_main_thread(std::move(task)); };
    host.notifications.running_bundle = platform::running_bundle;
    // The centre the set-up hook handed to attach; one per process, whatever the identifier asked for.
    host.notifications.center = [](std::string_view) { return notifications::attached_centre(); };
    host.notifications.open_address = launch_url;
    return host;
}

}  // namespace korvo
