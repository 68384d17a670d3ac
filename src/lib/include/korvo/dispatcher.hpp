#pragma once
// The application's eight page commands: one table row per command gives its name, how it replies,
// its handler and the permission that allows it. The table feeds both the dispatcher (installed as
// the window shell's handler for every command no component owns) and the access rules. The commands
// reach the application only through the command host, so this needs no toolkit.
#include <span>
#include <string_view>
#include <vector>

#include "config/acl.hpp"
#include "korvo/command_host.hpp"
#include "shell/bridge.hpp"

namespace korvo {

// Takes the call's reply. A synchronous command settles it before returning; an asynchronous one
// moves it into a task on the async runtime, which settles it later.
using CommandHandler = void (*)(const shell::Invocation& call, shell::Reply reply, const CommandHost& host);

struct CommandSpec {
    std::string_view name;
    bool asynchronous;
    CommandHandler handler;
    // The identifier of the permission that allows the command: "allow-" and the name with "_" as "-".
    std::string_view permission;
};

// The eight commands, in a fixed order.
std::span<const CommandSpec> page_commands();

// The commands as the access rules see them: name and permission.
std::vector<config::AppCommand> access_commands();

// Handles `call` when it names one of the eight commands (exact, case-sensitive) and returns true:
// a synchronous command has replied when this returns, an asynchronous one has taken `reply` into
// its task. Returns false, leaving `reply` untouched, for any other name. Main thread; never waits.
bool dispatch(shell::Invocation& call, shell::Reply& reply, const CommandHost& host);

}  // namespace korvo
