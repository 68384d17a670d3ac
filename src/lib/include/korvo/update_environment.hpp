#pragma once
// The update commands' environment for the running application: the version and updater settings of
// the built-in configuration, the window shell's restart as the relaunch, and the administrator
// runner handed to the main thread.
#include "korvo/update_commands.hpp"
#include "shell/app.hpp"

namespace korvo {

UpdateEnvironment update_environment(const shell::App& app, const UpdateConfig& config);

}  // namespace korvo
