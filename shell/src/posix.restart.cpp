// Starting the application again with posix_spawn.
#include <spawn.h>

#include <cstring>

#include "platform/bundle.hpp"
#include "platform/process.hpp"
#include "restart.hpp"

extern char** environ;

namespace shell::detail {

RestartPlan capture_restart_plan(const std::vector<std::string>& command_line) {
    RestartPlan plan;
    // A failed lookup leaves the executable empty, and the next line then takes the program path
    // from the command line.
    if (auto executable = platform::executable_path()) plan.executable = executable->string();
    if (plan.executable.empty() && !command_line.empty()) plan.executable = command_line.front();
    if (!command_line.empty()) plan.arguments.assign(command_line.begin() + 1, command_line.end());
    return plan;
}

common::result<void> start_again(const RestartPlan& plan) {
    // Kept in a local string because argv and the failure text both use it after this line.
    std::string executable = platform::launch_executable(plan.executable).string();
    std::vector<char*> argv;
    argv.push_back(executable.data());
    std::vector<std::string> arguments = plan.arguments;
    for (auto& argument : arguments) argv.push_back(argument.data());
    // The null pointer ends the list; without it posix_spawn would read past the last argument.
    argv.push_back(nullptr);
    pid_t pid = 0;
    // The error number is the return value, not errno, so that is what strerror gets.
    if (int error = posix_spawn(&pid, executable.c_str(), nullptr, nullptr, argv.data(), environ); error != 0) {
        return common::fail("could not start the application again",
                            common::Error(executable + ": " + std::strerror(error)));
    }
    return {};
}

}  // namespace shell::detail
