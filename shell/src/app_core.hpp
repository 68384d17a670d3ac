#pragma once
// The application and its windows as the shell's rules see them (exit and restart, the window-event
// and run-event hooks, the start-up sequence), and what a backend supplies for them. Neutral: no
// toolkit header. The backend derives its own state from these records and implements the pure
// virtual members, create_application(), start_again() (restart.hpp), the handles' platform
// operations (Window, WebView, App::run_on_main_thread) and the bridge's transport (bridge_router.hpp).
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "common/expected.hpp"
#include "restart.hpp"
#include "shell/app.hpp"
#include "shell/extension.hpp"
#include "shell/window.hpp"

namespace shell::detail {

// A web view as the shell's rules see it: who it is and the application's handlers for it. The
// backend's own state derives from it.
struct WebViewCore {
    virtual ~WebViewCore() = default;
    std::string label;
    std::string window_label;
    NavigationHandler navigation;
    NewWindowHandler new_window;
    std::string failure_page;  // asset key of the page shown for failed loads and crashes; empty: none

    static WebView handle(const std::shared_ptr<WebViewCore>& state) {
        return WebView(state, state->label, state->window_label);
    }
};

struct WindowCore {
    virtual ~WindowCore() = default;
    std::string label;
    WindowConfig config;

    static Window handle(const std::shared_ptr<WindowCore>& state) { return Window(state, state->label); }
};

struct AppCore : std::enable_shared_from_this<AppCore> {
    virtual ~AppCore() = default;

    Context context;
    std::thread::id main_thread;
    SetupHook setup;
    WindowEventHook on_window_event;
    RunEventHook on_run_event;
    DownloadHook on_download;
    std::vector<std::shared_ptr<Extension>> extensions;
    std::vector<std::shared_ptr<WindowCore>> windows;  // in creation order
    RestartPlan restart_plan;  // captured at build time, before anything can replace the executable

    bool activated = false;  // the first activation ran the set-up
    bool ending = false;     // the loop is ending: window destruction raises no exit request
    bool restarting = false;
    int exit_status = 0;

    App app() { return App(shared_from_this()); }
    std::shared_ptr<WindowCore> find_window(std::string_view label) const;

    // Passes an event to the hooks; they run on the main thread.
    void window_event(const std::shared_ptr<WindowCore>& window, WindowEvent& event);
    void run_event(RunEvent& event);
    // An exit request: the run-event hook may prevent it; otherwise the loop ends with the code (0 without).
    bool request_exit(std::optional<int> code);
    // Ends the loop without asking anyone (the menu's Quit, a terminating signal).
    void terminate();
    void window_destroyed(const std::shared_ptr<WindowCore>& window);
    // The first activation: the start-up windows, the extensions, the set-up hook, then the ready
    // event. A failure ends the process with "Failed to setup app: <reason>".
    void start();
    // The application was started again while running: the second process has handed over and ends.
    void reopened(bool has_visible_windows);
    // Checks that the window may be made now, then has the backend make it.
    common::result<Window> create_window(const WindowBuilder& builder);

    // The backend's part.
    // Runs the loop until it is quit; its status, or that of a hand-over to a running instance.
    virtual int run_loop() = 0;
    virtual void quit_loop() = 0;
    // Destroys every window without asking anyone; their web views go with them.
    virtual void destroy_windows() = 0;
    // Lets go of the single-instance name, so that a new process becomes the running one.
    virtual void release_instance() = 0;
    // Makes the window and its web view, which starts loading; the checks are done.
    virtual common::result<Window> create_native_window(const WindowBuilder& builder) = 0;
};

// The backend's application for `context`: fails when the identifier or the extra authorities are
// unusable. Nothing runs yet.
common::result<std::shared_ptr<AppCore>> create_application(Context context);

}  // namespace shell::detail
