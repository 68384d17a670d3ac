#pragma once
// The application: a builder that collects hooks and extensions, and the App handle that the hooks,
// the windows and other threads use afterwards.
//
// Where the command bridge plugs in: the bridge is an Extension (shell/extension.hpp). bridge.hpp
// offers a function that turns BridgeSettings into one, and the application registers it with
// Builder::extension() before build(). The shell calls the extension before the first web view
// exists, with every web view as it is created and destroyed, and with the App once the loop is ready.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/expected.hpp"
#include "shell/assets.hpp"
#include "shell/downloads.hpp"
#include "shell/events.hpp"
#include "shell/window.hpp"
#include "shell/window_config.hpp"

namespace shell {

class Extension;  // shell/extension.hpp

// Who the application is.
struct AppInfo {
    std::string name;  // the first menu's title; About shows it with the version
    std::string version;
    std::string authors;
    std::string description;
    std::string identifier;  // reverse-DNS; keys single-instance mode
};

// Everything the shell is given when the application is built.
struct Context {
    AppInfo info;
    std::vector<WindowConfig> windows;  // entries with create_at_startup are made when the loop is ready
    AssetTable assets;                  // served on the shell's own scheme (see local_scheme)
    std::span<const std::uint8_t> default_window_icon;             // PNG; empty: none
    nlohmann::json component_settings = nlohmann::json::object();  // per extension/component, by name
    // PEM file of certificate authorities that web views trust besides the system's, for development
    // servers; empty: only the system's.
    std::string extra_ca_file;
    // The command line the process was started with, the program path first: a restart starts the
    // application again with the same arguments.
    std::vector<std::string> command_line;
};

// The shell's own scheme: local pages are "app://localhost/<asset key without the slash>".
inline constexpr std::string_view local_scheme = "app";

// The exit code of a restart request (the largest signed 32-bit integer).
inline constexpr int restart_exit_code = 2147483647;

class App;
using SetupHook = std::function<common::result<void>(App& app)>;
using WindowEventHook = std::function<void(Window& window, WindowEvent& event)>;
using RunEventHook = std::function<void(App& app, RunEvent& event)>;

// A copyable handle to the running application. run_on_main_thread, restart, exit and is_main_thread
// may be called from any thread; everything else from the main thread only.
class App {
  public:
    // Runs `task` on the main thread: at once when called there, else as soon as the loop gets to it.
    void run_on_main_thread(std::function<void()> task) const;
    bool is_main_thread() const;

    // Asks the loop to end with `code`; the run-event hook sees exit_requested with the code.
    void exit(int code) const;
    // Asks to end with restart_exit_code and, once the loop has ended, starts the application again
    // (the bundle's current executable, else the same path, with the same arguments); run() then
    // returns 0. From another thread the caller waits until the process ends, and returns only if the
    // run-event hook prevented the exit; on the main thread it returns at once and the loop ends after
    // the current callback.
    void restart() const;

    std::optional<Window> get_window(std::string_view label) const;
    std::vector<Window> windows() const;
    // Undoes a hide of the whole application; this platform has none, so there is nothing to undo.
    common::result<void> show() const;

    const AppInfo& info() const;
    const Context& context() const;

    // Main thread: runs the event loop until the application ends and returns its exit status.
    // The set-up hook runs once the loop is ready; `on_event` then sees every run event.
    int run(RunEventHook on_event);

  private:
    friend struct detail::Access;
    friend struct detail::AppCore;
    friend struct detail::AppState;
    friend class Builder;
    friend class WindowBuilder;
    explicit App(std::shared_ptr<detail::AppCore> state);
    std::shared_ptr<detail::AppCore> state_;
};

class Builder {
  public:
    Builder();
    Builder& setup(SetupHook hook);
    // Sees the events of every window.
    Builder& on_window_event(WindowEventHook hook);
    // Told how each download of the pages ended (see downloads.hpp).
    Builder& on_download(DownloadHook hook);
    // Registered in order; each is initialised when the application is built.
    Builder& extension(std::shared_ptr<Extension> extension);

    // Creates the application: the single-instance registration, the menu bar, the web context and
    // the extensions. No menu is given, so the shell installs its standard one. Main thread only.
    common::result<App> build(Context context);

  private:
    SetupHook setup_;
    WindowEventHook on_window_event_;
    DownloadHook on_download_;
    std::vector<std::shared_ptr<Extension>> extensions_;
};

}  // namespace shell
