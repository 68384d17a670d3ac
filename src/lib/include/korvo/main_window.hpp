#pragma once
// The one window, labelled "main", whose whole content is the web app.
#include <string_view>

#include "common/expected.hpp"
#include "shell/app.hpp"
#include "shell/window.hpp"

namespace korvo {

// Tells the web app that it runs inside the native host. Runs before any script of every document in
// the top frame; sub-frames do not get it.
inline constexpr std::string_view capability_script =
    "window.__KORVO_MAC_APP__ = Object.freeze({ opensLinksInBrowser: true, canUpdateItself: true, "
    "canSendNotifications: true });";

// Shown in the window, on the app's own scheme, when the web app cannot be reached, its certificate is
// refused, or its page keeps crashing (dist/failure.html).
inline constexpr std::string_view failure_page = "failure.html";

// Creates the window and its web view from the configuration's "main" entry, visible or hidden. Gives
// the window shell's error when it cannot. Callers look the window up first. Main thread.
common::result<shell::Window> build_main_window(const shell::App& app, bool visible);

// Brings the main window to the user, creating it first when there is none. Main thread.
void show_main_window(const shell::App& app);

}  // namespace korvo
