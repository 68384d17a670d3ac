#pragma once
// The page commands' host in the running application: the window shell's restart and main thread, the
// platform's running bundle and notification centre, and the system opener.
#include "korvo/command_host.hpp"
#include "shell/app.hpp"

namespace korvo {

CommandHost app_command_host(const shell::App& app, const UpdateConfig& update);

}  // namespace korvo
