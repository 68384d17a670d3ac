#pragma once
// The update commands' environment from the command host: the version and updater settings of the
// built-in configuration, the host's restart as the relaunch, and the administrator runner handed to
// the host's main thread.
#include "korvo/command_host.hpp"
#include "korvo/update_commands.hpp"

namespace korvo {

UpdateEnvironment update_environment(const CommandHost& host);

}  // namespace korvo
