// The application's rules, whatever the backend: exit and restart requests, the hooks, the start-up
// sequence, and the builder.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>

#include "app_core.hpp"
#include "common/error.hpp"
#include "common/expected.hpp"
#include "common/log.hpp"

namespace shell {
namespace detail {
namespace {

// Carries one application from build to process status. Builder::build moves the hooks into a
// shared AppCore and configures the extensions, App::run enters the loop, and AppCore::start makes
// the configured windows before the set-up hook runs. Ending passes through state on the core:
// request_exit or terminate sets `exit_status` and `ending` and then quits the loop, and run reads
// them, with `restarting`, once the loop has returned.
[[noreturn]] void fatal(const std::string& text) {
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
    std::_Exit(1);
}

}  // namespace

std::shared_ptr<WindowCore> AppCore::find_window(std::string_view label) const {
    for (const auto& window : windows) {
        if (window->label == label) return window;
    }
    return nullptr;
}

// The hook gets the event by reference, so its prevent_close() is visible to the caller
// afterwards; without a hook the event comes back unprevented.
void AppCore::window_event(const std::shared_ptr<WindowCore>& window, WindowEvent& event) {
    if (!on_window_event) return;
    Window handle = WindowCore::handle(window);
    on_window_event(handle, event);
}

void AppCore::run_event(RunEvent& event) {
    if (!on_run_event) return;
    App handle = app();
    on_run_event(handle, event);
}

// Returns whether the loop is ending, not whether this call caused it. The first accepted request
// fixes the status: after request_exit(3), a later request_exit(5) returns true without asking the
// hook, and the status stays 3. No code counts as 0.
bool AppCore::request_exit(std::optional<int> code) {
    if (ending) return true;
    RunEvent event{.kind = RunEvent::Kind::exit_requested, .exit_code = code};
    run_event(event);
    if (event.exit_prevented) return false;
    exit_status = code.value_or(0);
    ending = true;
    quit_loop();
    return true;
}

// Unlike request_exit, raises no exit_requested event, so the run-event hook cannot hold the loop
// open.
void AppCore::terminate() {
    if (ending) return;
    exit_status = 0;
    ending = true;
    quit_loop();
}

void AppCore::window_destroyed(const std::shared_ptr<WindowCore>& window) {
    // Removed before the hook runs, so the hook no longer finds the window by label and the
    // emptiness test below counts only the remaining ones.
    std::erase(windows, window);
    WindowEvent event{.kind = WindowEvent::Kind::destroyed};
    window_event(window, event);
    // With the last window gone the loop would have nothing to show: ask whether to end.
    if (windows.empty() && !ending && activated) request_exit(std::nullopt);
}

void AppCore::start() {
    // Must come first: create_window refuses while this is false, and run takes a false value
    // after the loop to mean that nothing was started here.
    activated = true;
    App handle = app();
    for (const auto& config : context.windows) {
        if (!config.create_at_startup) continue;
        auto builder = WindowBuilder::from_config(handle, config);
        if (!builder) fatal("Failed to setup app: " + builder.error().text);
        if (auto window = builder->build(); !window) fatal("Failed to setup app: " + window.error().text);
    }
    // Extensions come after the windows and before the set-up hook, which can therefore rely on
    // both.
    for (const auto& extension : extensions) extension->ready(handle);
    if (setup) {
        if (auto outcome = setup(handle); !outcome) fatal("Failed to setup app: " + outcome.error().text);
    }
    RunEvent ready{.kind = RunEvent::Kind::ready, .exit_code = std::nullopt};
    run_event(ready);
}

void AppCore::reopened(bool has_visible_windows) {
    RunEvent event{
        .kind = RunEvent::Kind::reopen, .has_visible_windows = has_visible_windows, .exit_code = std::nullopt};
    run_event(event);
}

common::result<Window> AppCore::create_window(const WindowBuilder& builder) {
    const WindowConfig& config = builder.config();
    if (find_window(config.label)) return common::fail("a window labelled `" + config.label + "` already exists");
    if (!activated) return common::fail("windows can be created once the application runs");
    return create_native_window(builder);
}

}  // namespace detail

App::App(std::shared_ptr<detail::AppCore> state) : state_(std::move(state)) {}

bool App::is_main_thread() const { return std::this_thread::get_id() == state_->main_thread; }

void App::exit(int code) const {
    auto state = state_;
    // The lambda holds its own reference to the core, so the request stays valid even if this
    // handle is gone by then. The caller does not learn whether the hook prevented the exit.
    run_on_main_thread([state, code] { state->request_exit(code); });
}

void App::restart() const {
    auto state = state_;
    // The main thread must ask directly: waiting on the future below would block the very thread
    // that has to fulfil it.
    if (is_main_thread()) {
        state->restarting = true;
        // A prevented exit clears the flag, or a later ordinary exit would restart. If the loop is
        // already ending, request_exit returns true and the flag stays, turning that exit into a
        // restart.
        if (!state->request_exit(restart_exit_code)) state->restarting = false;
        return;
    }
    // Shared because std::promise can only be moved, while a lambda holding a shared_ptr stays
    // copyable.
    auto settled = std::make_shared<std::promise<bool>>();
    auto outcome = settled->get_future();
    run_on_main_thread([state, settled] {
        state->restarting = true;
        bool exiting = state->request_exit(restart_exit_code);
        if (!exiting) state->restarting = false;
        settled->set_value(exiting);
    });
    if (!outcome.get()) return;
    // The loop is ending and the process with it; this thread has nothing left to do.
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

std::optional<Window> App::get_window(std::string_view label) const {
    auto window = state_->find_window(label);
    if (!window) return std::nullopt;
    return detail::WindowCore::handle(window);
}

std::vector<Window> App::windows() const {
    std::vector<Window> handles;
    for (const auto& window : state_->windows) handles.push_back(detail::WindowCore::handle(window));
    return handles;
}

common::result<void> App::show() const { return {}; }

const AppInfo& App::info() const { return state_->context.info; }
const Context& App::context() const { return state_->context; }

int App::run(RunEventHook on_event) {
    auto state = state_;
    state->on_run_event = std::move(on_event);
    const int status = state->run_loop();
    if (!state->activated) return status;  // another process runs the application and was reopened

    // Also covers a loop that ended without a request: with this set, destroying the last window
    // below does not raise another exit_requested.
    state->ending = true;
    RunEvent exit_event{.kind = RunEvent::Kind::exit, .exit_code = state->exit_status};
    state->run_event(exit_event);
    // Follows the exit event, so the hook can still reach the windows that are open.
    state->destroy_windows();

    if (state->restarting) {
        // Given up before the successor starts, so that it does not meet this process as the
        // running instance.
        state->release_instance();
        // This process ends either way; a new one that could not be started is only logged.
        if (auto started = detail::start_again(state->restart_plan); !started) {
            common::log::error("{}", common::describe(started.error()));
        }
        return 0;
    }
    return state->exit_status;
}

Builder::Builder() = default;

Builder& Builder::setup(SetupHook hook) {
    setup_ = std::move(hook);
    return *this;
}

Builder& Builder::on_window_event(WindowEventHook hook) {
    on_window_event_ = std::move(hook);
    return *this;
}

Builder& Builder::on_download(DownloadHook hook) {
    on_download_ = std::move(hook);
    return *this;
}

Builder& Builder::extension(std::shared_ptr<Extension> extension) {
    extensions_.push_back(std::move(extension));
    return *this;
}

common::result<App> Builder::build(Context context) {
    auto created = detail::create_application(std::move(context));
    if (!created) return common::fail(created.error());
    std::shared_ptr<detail::AppCore> state = std::move(*created);
    // Whichever thread calls build becomes the main thread that is_main_thread compares against.
    state->main_thread = std::this_thread::get_id();
    state->setup = std::move(setup_);
    state->on_window_event = std::move(on_window_event_);
    state->on_download = std::move(on_download_);
    state->extensions = std::move(extensions_);
    state->restart_plan = detail::capture_restart_plan(state->context.command_line);
    App app(state);
    for (const auto& extension : state->extensions) {
        // Extensions are configured in the order they were added; the first failure ends the build
        // and the later ones are not configured.
        if (auto outcome = extension->configure(app); !outcome) return common::fail(outcome.error());
    }
    return app;
}

}  // namespace shell
