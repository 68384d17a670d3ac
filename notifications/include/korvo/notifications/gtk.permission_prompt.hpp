#pragma once
// The question "may this app send notifications?", put to the user.
#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>

namespace platform {

// `decided` runs exactly once: true for Allow, false for Don't Allow, nullopt when the prompt went
// away without an answer. It may run on any thread.
using PermissionDecided = std::function<void(std::optional<bool> allowed)>;
using PermissionPrompt = std::function<void(const std::string& app_name, PermissionDecided decided)>;

// A small GTK dialog, shown on the thread that runs GTK's main loop (the default main context).
// `asker`, asked as each prompt is put up, names the process that wants the answer: the dialog is then
// modal to that process's main window when the window is on this display (X11), and kept above all
// windows otherwise.
PermissionPrompt gtk_permission_prompt(std::function<std::optional<pid_t>()> asker = {});

// The dialog's window title, for whoever needs to find it on screen.
inline constexpr const char* permission_prompt_title = "Notifications";

// Whether one of the process's GTK windows has the keyboard focus. Safe from any thread; the answer
// is kept up to date from GTK's main loop once the first call has installed the watch.
bool gtk_app_in_front();

}  // namespace platform
