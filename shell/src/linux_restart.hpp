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

// Read while the process starts, before an update can replace the executable on disk.
RestartPlan capture_restart_plan();

// The executable to start: the one that the bundle's Contents/Info.plist names (read now, so that a
// replaced bundle is honoured) when the running executable lies in Contents/MacOS; else the same path.
std::string restart_executable(const std::string& running_executable);

// Starts the executable with the arguments; does not wait for it.
common::result<void> start_again(const RestartPlan& plan);

}  // namespace shell::detail
