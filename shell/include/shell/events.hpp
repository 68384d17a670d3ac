#pragma once
// The events the shell hands to an application's hooks. Plain records: a hook reads the fields and
// may call the one operation the event carries.
#include <optional>

namespace shell {

struct WindowEvent {
    enum class Kind { close_requested, destroyed, focused, unfocused };
    Kind kind;

    // close_requested only: keeps the window open (it stays as it is; the hook decides what else to do).
    void prevent_close() { close_prevented = true; }
    bool close_prevented = false;
};

struct RunEvent {
    enum class Kind {
        ready,           // the loop runs; the set-up hook has run
        reopen,          // the application was started again while running
        exit_requested,  // someone asked the loop to end; without a code, the last window went away
        exit,            // the loop is ending; nothing can stop it now
    };
    Kind kind;

    bool has_visible_windows = false;  // reopen: whether any window of the application is visible
    std::optional<int> exit_code;      // exit_requested, exit: the status asked for, if any

    // exit_requested only: keeps the loop running.
    void prevent_exit() { exit_prevented = true; }
    bool exit_prevented = false;
};

}  // namespace shell
