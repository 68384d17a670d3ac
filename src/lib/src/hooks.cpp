#include "korvo/hooks.hpp"

#include "common/async_runtime.hpp"
#include "common/log.hpp"
#include "config/app_config.hpp"
#include "korvo/download_notice.hpp"
#include "korvo/main_window.hpp"
#include "korvo/notifications/delegate.hpp"
#include "korvo/update_commands.hpp"

namespace korvo {

common::result<void> setup_hook(shell::App& app) {
    // The window's page starts loading before the notification centre is set up, so that the centre's
    // start (its thread, the session bus) runs beside the load instead of ahead of it. Nothing can reach
    // the delegate before this returns: clicks come through the centre, and are handed to this thread.
    if (!app.get_window(config::main_window_label)) {
        auto window = build_main_window(app, true);
        if (!window) return common::fail(window.error());
    }
    notifications::attach(app, show_main_window, perform_download_action);
    // Off the main thread: an interrupted update can leave a few hundred MB behind.
    common::async::spawn([]() -> asio::awaitable<void> {
        remove_stale_update_work();
        co_return;
    }());
    return {};
}

void window_event_hook(shell::Window& window, shell::WindowEvent& event) {
    if (event.kind != shell::WindowEvent::Kind::close_requested) return;
    // A failed query counts as not full screen.
    if (window.is_fullscreen().value_or(false)) return;  // the close goes ahead and destroys the window
    event.prevent_close();
    (void)window.hide();  // a failed hide is ignored; the window stays as it was
}

void run_event_hook(shell::App& app, shell::RunEvent& event) {
    switch (event.kind) {
        case shell::RunEvent::Kind::reopen:
            if (!event.has_visible_windows) show_main_window(app);
            return;
        case shell::RunEvent::Kind::exit_requested:
            // The application's own exits and restarts carry a code and go ahead.
            if (event.exit_code) return;
            event.prevent_exit();
            if (app.get_window(config::main_window_label)) return;
            if (auto window = build_main_window(app, false); !window) {
                common::log::warn("could not start the Korvo window again: {}", window.error().text);
            }
            return;
        default:
            return;
    }
}

}  // namespace korvo
