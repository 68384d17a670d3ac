#include "korvo/update_environment.hpp"

namespace korvo {

UpdateEnvironment update_environment(const CommandHost& host) {
    UpdateEnvironment environment;
    environment.current_version = host.update.current_version;
    environment.updater = host.update.updater;
    environment.relaunch = host.relaunch;
    // A host without a main thread leaves the runner to its default, a helper thread.
    if (host.run_on_main_thread) environment.run_admin = posted_admin_runner(host.run_on_main_thread);
    return environment;
}

}  // namespace korvo
