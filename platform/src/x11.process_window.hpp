#pragma once
// The window a process shows the user, found on the X display by the process id the window declares.
#include <gdk/gdk.h>
#include <sys/types.h>

#include <optional>

namespace platform {

// The X window id of `pid`'s main window on `display`: among its top-level windows that are on screen
// and are not themselves attached to another window, the active one, else the topmost. None on a display
// that is not X11, or when the process shows no such window.
std::optional<unsigned long> x11_window_of_process(GdkDisplay* display, pid_t pid);

}  // namespace platform
