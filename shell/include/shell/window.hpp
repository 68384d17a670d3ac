#pragma once
// A handle to a window. The shell owns the window; a handle is a reference, dropping it does not
// close anything, and every operation fails with a text once the window is gone. Main thread only.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/expected.hpp"
#include "shell/webview.hpp"
#include "shell/window_config.hpp"

namespace shell {

class App;

namespace detail {
struct AppCore;
struct AppState;
struct WindowCore;
struct WindowState;
struct Access;
}

// What a notice offers: its button's label and what the button does (main thread).
struct NoticeAction {
    std::string label;
    std::function<void()> run;
};

class Window {
  public:
    const std::string& label() const { return label_; }

    common::result<void> show();
    common::result<void> hide();
    common::result<void> minimize();
    common::result<void> unminimize();
    // Brings the window to the front and gives it the keyboard focus.
    common::result<void> set_focus();
    // Asks the window to close, exactly like its close button: the window-event hook may prevent it.
    common::result<void> close();
    common::result<void> set_fullscreen(bool fullscreen);

    common::result<bool> is_fullscreen() const;
    // Shown by the application (a hidden window is not, whatever the window system does).
    common::result<bool> is_visible() const;
    // Shown and on the window system's screen: false as well while the window system has it withdrawn.
    // A minimised window still counts.
    common::result<bool> is_shown() const;
    common::result<bool> is_minimized() const;
    common::result<bool> is_maximized() const;
    common::result<bool> is_focused() const;
    common::result<std::string> title() const;
    // Outer size and position in logical pixels.
    common::result<Size> size() const;
    common::result<Position> position() const;
    common::result<double> scale_factor() const;

    // Shows a notice over the top of the page, under the ones already up, with a button for each action
    // (which runs it and closes the notice); it stays for some seconds, or until closed. A few are shown
    // at most: the oldest make room. notices() are the texts shown now, oldest first.
    common::result<void> show_notice(const std::string& text, std::vector<NoticeAction> actions);
    common::result<std::vector<std::string>> notices() const;
    // A notice without actions; message() is the newest notice's text (empty when none is up).
    common::result<void> show_message(const std::string& text);
    common::result<std::string> message() const;

    // The web view that fills the window.
    common::result<WebView> webview() const;

    bool exists() const { return !state_.expired(); }

  private:
    friend struct detail::Access;
    friend struct detail::AppState;
    friend struct detail::WindowCore;
    friend struct detail::WindowState;
    Window(std::weak_ptr<detail::WindowCore> state, std::string label);
    std::weak_ptr<detail::WindowCore> state_;
    std::string label_;
};

// Makes one window and its web view from a configuration entry, with the additions a caller needs.
class WindowBuilder {
  public:
    // Checks the entry; a refusal's text says which setting is wrong. Nothing is created yet.
    static common::result<WindowBuilder> from_config(const App& app, WindowConfig config);

    // Replaces the entry's visibility.
    WindowBuilder& visible(bool visible);
    // Native drag-and-drop interception: off lets dropped files reach the page's own drop events.
    WindowBuilder& drag_drop_enabled(bool enabled);
    WindowBuilder& initialization_script(InitializationScript script);
    WindowBuilder& on_navigation(NavigationHandler handler);
    WindowBuilder& on_new_window(NewWindowHandler handler);
    // A page of the asset table ("failure.html") shown in place of a web address that cannot be loaded
    // (the server unreachable, its certificate refused) or of a page whose process crashed twice within
    // a minute. It is a template: {{kind}} (offline, certificate, crashed), {{address}} (where "Try
    // again" returns), {{detail}} and {{retry_seconds}} (empty when nothing retries by itself) are
    // replaced by their HTML-escaped values. The shell retries with backoff, and at once when the network
    // changes, and the page gives way to the address once it loads. Without one, the engine's error page.
    WindowBuilder& failure_page(std::string asset_key);
    // Opens the window where the user left it in the last run (size, position, maximised), fitted to the
    // screens there are now, and keeps that place up to date in the application's state folder. A kept
    // place that cannot be read is ignored, with a warning; the entry's own size and position apply.
    WindowBuilder& remember_place();

    // Creates the window and its web view, which starts loading the entry's content address.
    // Fails when a window with the same label exists or the platform cannot create it.
    common::result<Window> build();

    const WindowConfig& config() const { return config_; }

  private:
    friend struct detail::AppCore;
    friend struct detail::AppState;
    WindowBuilder(std::shared_ptr<detail::AppCore> app, WindowConfig config);
    std::shared_ptr<detail::AppCore> app_;
    WindowConfig config_;
    std::vector<InitializationScript> scripts_;
    NavigationHandler navigation_;
    NewWindowHandler new_window_;
    std::string failure_page_;
    bool remember_place_ = false;
};

}  // namespace shell
