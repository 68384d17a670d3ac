#pragma once
// Runs the real application in the test process: the configuration of the dev build, the hooks, the
// window shell's loop on the main thread. A test script runs on a driver thread and reaches the
// application only as other threads do, through run-on-main-thread.
#include <chrono>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "common/expected.hpp"
#include "loopback_server.hpp"
#include "shell/app.hpp"

namespace apptest {

// The loopback HTTPS page server for the test program's pages (APP_TEST_PAGES), on the dev build's
// web-app host (localhost:8443).
class PageServer {
  public:
    PageServer();
    // Presenting another certificate than the dev build's (PEM files).
    PageServer(const std::string& certificate, const std::string& key);
    ~PageServer();
    PageServer(const PageServer&) = delete;
    PageServer& operator=(const PageServer&) = delete;

  private:
    testsupport::LoopbackServer server_;
};

// A window manager on the test display, for what only a window manager does (full screen).
class WindowManager {
  public:
    WindowManager();
    ~WindowManager();
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;

  private:
    int pid_ = -1;
};

inline constexpr const char* web_app_origin = "https://localhost:8443";

struct SeenRunEvent {
    shell::RunEvent::Kind kind;
    std::optional<int> exit_code;
    bool prevented = false;
    bool has_visible_windows = false;
};

class Driver {
  public:
    Driver(shell::App app, const std::vector<SeenRunEvent>* run_events)
        : app_(std::move(app)), run_events_(run_events) {}

    // Runs `work` on the main thread and waits for its value.
    template <class F>
    auto on_main(F work) -> decltype(work()) {
        using T = decltype(work());
        std::promise<T> done;
        auto future = done.get_future();
        app_.run_on_main_thread([&] {
            if constexpr (std::is_void_v<T>) {
                work();
                done.set_value();
            } else {
                done.set_value(work());
            }
        });
        return future.get();
    }

    // Checks `condition` on the main thread until it holds; false when it never did (a hung step).
    bool wait_until(const std::function<bool()>& condition, std::chrono::seconds limit = std::chrono::seconds(30));

    // Runs a script in the top frame of the main window's page; its result as JSON text.
    common::result<std::string> eval(const std::string& script);
    // Evaluates `script` until it gives `expected` (JSON text); false when it never did.
    bool wait_for_script(const std::string& script, const std::string& expected);
    // Waits until the main window exists and its page has fired its load event.
    bool wait_for_page();

    shell::App& app() { return app_; }
    // The run events so far, as the hook saw them (read on the main thread).
    std::vector<SeenRunEvent> run_events() {
        return on_main([this] { return *run_events_; });
    }
    size_t count(shell::RunEvent::Kind kind);

  private:
    shell::App app_;
    const std::vector<SeenRunEvent>* run_events_;
};

// Builds the application from the dev build's configuration, runs its loop with `script` on a driver
// thread, and returns the loop's exit status. When the script returns with the loop still running,
// the driver asks it to exit with status 0.
struct RunOutcome {
    int status = -1;
    std::vector<SeenRunEvent> run_events;
};
RunOutcome run_application(const std::function<void(Driver&)>& script);

// The executable built for the dev configuration, inside its bundle.
std::string bundled_executable();

// Starts the bundled executable again, as a user would, and returns its exit status once it ends.
int start_second_instance();

}  // namespace apptest
