/*
 * Runs the application's loop on the calling thread while a test script drives it from a second
 * one, and starts the outside programs such tests need. `run_application` builds the application,
 * gives the script a `Driver`, and records each run event in the outcome that the driver also
 * reads. The driver's steps cross to the main thread through `on_main`, while its waiting is done
 * on its own thread so the loop stays free. Two shared flags let script and loop end in either
 * order.
 */
#include "app_harness.hpp"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <thread>

#include "config/app_config.hpp"
#include "korvo/dispatcher.hpp"
#include "korvo/app.hpp"
#include "korvo/hooks.hpp"
#include "process.hpp"
#include "window_place.hpp"

// Handed to `posix_spawn` so the children inherit this process's environment, including the
// display they have to connect to.
extern char** environ;

namespace apptest {

PageServer::PageServer() : PageServer(APP_TEST_DEV_SECRETS "/server.crt", APP_TEST_DEV_SECRETS "/server.key") {}

PageServer::PageServer(const std::string& certificate, const std::string& key)
    : server_("the page server", APP_TEST_SERVER, {APP_TEST_PAGES, certificate, key, "8443"}) {}

PageServer::~PageServer() = default;

WindowManager::WindowManager() {
    char program[] = "/usr/bin/openbox";
    char* argv[] = {program, nullptr};
    if (posix_spawn(&pid_, program, nullptr, nullptr, argv, environ) != 0)
        throw std::runtime_error("cannot start openbox");
    // Ready once it announces itself on the root window.
    for (int attempt = 0; attempt < 200; ++attempt) {
        auto outcome = testsupport::run_process({"/usr/bin/xprop", "-root", "_NET_SUPPORTING_WM_CHECK"});
        // The text is checked as well as the exit status, because only a property that is set
        // prints a window id. With 200 attempts 50 ms apart, the window manager gets at least ten
        // seconds.
        if (outcome.exit_status == 0 && outcome.out.find("window id") != std::string::npos) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    throw std::runtime_error("openbox did not start");
}

WindowManager::~WindowManager() {
    // The guard matters because `kill` with -1, the initial value, would signal every process this
    // user may signal. Waiting afterwards reaps the child and ensures it is gone before the next
    // test.
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
}

bool Driver::wait_until(const std::function<bool()>& condition, std::chrono::seconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (on_main(condition)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

common::result<std::string> Driver::eval(const std::string& script) {
    // Shared with the callback, because a result may arrive after the 30 s wait has given up and
    // this call has returned.
    auto done = std::make_shared<std::promise<common::result<std::string>>>();
    auto future = done->get_future();
    // This step only starts the script. The wait for its result stays outside, on the driver
    // thread, since the main thread has to keep running the loop that delivers it.
    on_main([&] {
        auto window = app_.get_window("main");
        auto webview = window ? window->webview() : common::result<shell::WebView>(common::fail("no main window"));
        if (!webview) {
            done->set_value(common::fail(webview.error()));
            return;
        }
        webview->evaluate_script(script,
                                 [done](const common::result<std::string>& outcome) { done->set_value(outcome); });
    });
    if (future.wait_for(std::chrono::seconds(30)) != std::future_status::ready) return common::fail("script timed out");
    return future.get();
}

bool Driver::wait_for_script(const std::string& script, const std::string& expected) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        auto value = eval(script);
        // An error counts as "not yet", so polling can begin before the main window exists.
        if (value && *value == expected) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

bool Driver::wait_for_page() {
    // The page itself has to set `loadedAt` to a number; one that never does makes this return
    // false after 30 s.
    return wait_for_script("document.readyState === 'complete' && typeof window.loadedAt === 'number'", "true");
}

RunOutcome run_application(const std::function<void(Driver&)>& script) {
    auto built = korvo::config::materialise(korvo::access_commands());
    if (!built) throw std::runtime_error("configuration: " + built.error().text);
    // Every run opens its window as a first start does, wherever an earlier test left one.
    std::error_code ignored;  // none kept yet is what is wanted
    std::filesystem::remove(shell::detail::window_place_file(g_get_user_state_dir(), built->config.identifier,
                                                             korvo::config::main_window_label),
                            ignored);
    auto app = korvo::build_application(*built);
    if (!app) throw std::runtime_error("application: " + app.error().text);

    RunOutcome outcome;
    auto running = std::make_shared<std::atomic<bool>>(true);
    auto driver_done = std::make_shared<std::atomic<bool>>(false);
    // The event list is passed as a bare pointer without a lock: the loop appends to it on the
    // main thread, and `Driver::run_events` copies it there too. It and `script` stay valid
    // because the thread is joined before this function returns.
    std::thread driver([app = *app, &script, running, driver_done, events = &outcome.run_events]() mutable {
        Driver d(app, events);
        script(d);
        // The loop may have ended already (Quit, an exit with a code); an exit request is then moot.
        if (running->load()) app.exit(0);
        driver_done->store(true);
    });
    outcome.status = app->run([&outcome, running](shell::App& handle, shell::RunEvent& event) {
        // The hook goes first so that the record shows the event as the hook left it, including
        // whether the exit was prevented.
        korvo::run_event_hook(handle, event);
        outcome.run_events.push_back({event.kind, event.exit_code, event.exit_prevented, event.has_visible_windows});
        if (event.kind == shell::RunEvent::Kind::exit) running->store(false);
    });
    running->store(false);
    // A driver step posted after the loop ended still gets its turn, so the driver never hangs.
    while (!driver_done->load()) g_main_context_iteration(nullptr, FALSE);
    // Joining before the pumping above could deadlock, as a driver waiting in `on_main` needs this
    // thread to run its step. Those iterations do not block, because setting `driver_done` wakes
    // no main context.
    driver.join();
    return outcome;
}

std::string bundled_executable() { return APP_TEST_BUNDLE "/Contents/MacOS/korvo"; }

size_t Driver::count(shell::RunEvent::Kind kind) {
    size_t n = 0;
    // Counts in one snapshot, copied on the main thread, so events arriving meanwhile are not
    // included.
    for (const auto& event : run_events()) n += event.kind == kind;
    return n;
}

int start_second_instance() {
    std::string path = bundled_executable();
    char* argv[] = {path.data(), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, environ) != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    // A normal end gives the exit code, 0 to 255; death by a signal gives its negated number, so
    // SIGTERM (15) gives -15.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

}  // namespace apptest
