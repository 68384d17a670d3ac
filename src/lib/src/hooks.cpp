#include "korvo/hooks.hpp"

#include "common/async_runtime.hpp"
#include "common/log.hpp"
#include "config/app_config.hpp"
#include "korvo/app_notification_centre.hpp"
#include "korvo/main_window.hpp"
#include "korvo/notifications/delegate.hpp"
#include "korvo/notifications/download_notice.hpp"
#include "korvo/update_commands.hpp"
#include "shell/first_page.hpp"

namespace korvo {

namespace {

// What the first page does not need. The notification centre starts its service process and reaches the
// session bus, which on two cores took processor time from the page's load; reached after that load, it
// still shows the reminders that came due while Korvo was closed and hands over a click that started
// Korvo, to a window that by then shows the page the click's link is compared with. A page command that
// needs the centre earlier starts it itself; the delegate is installed here either way.
void start_when_loaded(shell::App& app) {
    notifications::attach(app, app_notification_centre(), show_main_window, notifications::perform_download_action);
    // Off the main thread: an interrupted update can leave a few hundred MB behind.
    common::async::spawn([]() -> asio::awaitable<void> {
        remove_stale_update_work();
        co_return;
    }());
}

}  // namespace

common::result<void> setup_hook(shell::App& app) {
    // Nothing can reach the delegate before it is attached: clicks come through the centre, which holds
    // them until a delegate is installed, and are handed to this thread.
    if (!app.get_window(config::main_window_label)) {
        auto window = build_main_window(app, true);
        if (!window) return common::fail(window.error());
    }
    shell::after_first_page(app, start_when_loaded);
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
