#pragma once
// The update commands' environment for the running application: its version from the application
// handle, the configuration's updater section, the window shell's restart as the relaunch, and the
// administrator runner handed to the main thread.
#include <nlohmann/json.hpp>

#include "korvo/update_commands.hpp"
#include "shell/app.hpp"

namespace korvo {

UpdateEnvironment update_environment(const shell::App& app, const nlohmann::json& updater_settings);

}  // namespace korvo
