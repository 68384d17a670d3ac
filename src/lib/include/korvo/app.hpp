#pragma once
#include <string>
#include <vector>

#include "common/expected.hpp"
#include "config/app_config.hpp"
#include "shell/app.hpp"

namespace korvo {

// The application assembled on the window shell: the components, the command handler and the hooks.
// Does not run it yet. Main thread. `command_line` (the program path first) is what a restart
// starts the application with again.
common::result<shell::App> build_application(const config::BuiltIn& built, std::vector<std::string> command_line = {});

// Builds the application and runs its event loop until the process ends; never returns.
[[noreturn]] void start_application(const config::BuiltIn& built, std::vector<std::string> command_line);

}  // namespace korvo
