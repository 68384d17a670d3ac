#pragma once
// The three hooks that give the application its window life cycle: closing hides, reopening shows,
// and the process runs on when its last window is gone.
#include "common/expected.hpp"
#include "shell/app.hpp"

namespace korvo {

// Once, when the loop is ready: the notification delegate, then the main window, visible.
common::result<void> setup_hook(shell::App& app);

// Every event of every window: a close outside full screen hides the window instead.
void window_event_hook(shell::Window& window, shell::WindowEvent& event);

// Reopen shows the window; an exit request without a code is refused and the window rebuilt hidden.
void run_event_hook(shell::App& app, shell::RunEvent& event);

}  // namespace korvo
