#include "korvo/update_environment.hpp"

namespace korvo {

UpdateEnvironment update_environment(const shell::App& app, const UpdateConfig& config) {
    UpdateEnvironment environment;
    environment.current_version = config.current_version;
    environment.updater = config.updater;
    environment.relaunch = [app] { app.restart(); };
    environment.run_admin =
        posted_admin_runner([app](std::function<void()> task) { app.run_on_main_thread(std::move(task)); });
    return environment;
}

}  // namespace korvo
