#include "config/app_config.hpp"
#include "korvo/notifications/delegate.hpp"

namespace korvo::notifications {

void open_from_notification(const shell::App& app, std::optional<std::string> link) {
    show_attached_main_window(app);
    std::optional<shell::Window> window = app.get_window(config::main_window_label);
    if (!window || !link) return;
    common::result<shell::WebView> view = window->webview();
    if (!view) return;
    common::result<std::string> current = view->url();
    if (!current) return;
    std::optional<webstd::Url> destination = click_destination(*current, *link);
    if (!destination) return;
    // A navigation that fails leaves the window on its page; nobody is told.
    (void)view->navigate(destination->href());
}

}  // namespace korvo::notifications
