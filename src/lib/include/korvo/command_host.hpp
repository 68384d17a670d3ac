#pragma once
// What the page commands need of the running application, as one record of plain values and callables.
// The commands reach the window shell, the notification centre and the system opener only through it:
// the application fills it from its own (see app_command_host.hpp), a test from stand-ins, so that the
// command table and its rules need no toolkit.
#include <functional>

#include "korvo/notifications/commands.hpp"
#include "korvo/update_commands.hpp"

namespace korvo {

struct CommandHost {
    // The typed settings of the built-in configuration that the update commands use.
    UpdateConfig update;
    // Asks the application to restart; returns only if the restart was prevented.
    std::function<void()> relaunch;
    // Hands a task to the main thread, from any thread, and does not wait for it.
    std::function<void(std::function<void()>)> run_on_main_thread;
    // The notification commands' part: the running bundle, its notification centre, the system opener.
    notifications::Host notifications;
};

}  // namespace korvo
