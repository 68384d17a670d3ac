#pragma once
// The application's eight page commands: decoding their arguments, running their operations and
// answering each call once. Installed as the window shell's handler for every command no component
// owns; the access gate has already admitted the call.
#include <span>
#include <string_view>

#include "shell/app.hpp"
#include "shell/bridge.hpp"

namespace korvo {

struct CommandInfo {
    std::string_view name;
    // Asynchronous commands run as detached tasks on the async runtime and reply from there;
    // synchronous ones run and reply inside dispatch().
    bool asynchronous;
};

// The eight commands, in a fixed order.
std::span<const CommandInfo> page_commands();

// Handles `call` when it names one of the eight commands (exact, case-sensitive) and returns true:
// a synchronous command has replied when this returns, an asynchronous one has taken `reply` into
// its task. Returns false, leaving `reply` untouched, for any other name. Main thread; never waits.
bool dispatch(shell::Invocation& call, shell::Reply& reply, shell::App app);

}  // namespace korvo
