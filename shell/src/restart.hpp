#pragma once
// Starting the application again after it has ended (the restart request).
#include <string>
#include <vector>

#include "common/expected.hpp"

namespace shell::detail {

struct RestartPlan {
    std::string executable;              // the running executable's path, as started
    std::vector<std::string> arguments;  // the command line less the program path
};

// Taken while the process starts, before an update can replace the executable on disk, from the
// command line the process was started with (the program path first).
RestartPlan capture_restart_plan(const std::vector<std::string>& command_line);

// Starts the executable that the bundle names now (or the same one outside a bundle) with the
// arguments; does not wait for it. Fails as `file_system` when it cannot be started, with the
// executable and the system's error as the cause.
common::result<void> start_again(const RestartPlan& plan);

}  // namespace shell::detail
