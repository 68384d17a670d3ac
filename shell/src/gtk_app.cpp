// The application on GtkApplication: single instance by identifier, the loop, the hooks, exit and restart.
#include <glib-unix.h>

#include <cstdio>
#include <cstdlib>
#include <future>

#include "common/log.hpp"
#include "gtk_internal.hpp"

namespace shell {
namespace detail {

std::shared_ptr<WindowState> AppState::find_window(std::string_view label) const {
    for (const auto& window : windows) {
        if (window->label == label) return window;
    }
    return nullptr;
}

std::shared_ptr<WindowState> AppState::find_window(GtkWindow* gtk_window) const {
    for (const auto& window : windows) {
        if (window->window == gtk_window) return window;
    }
    return nullptr;
}

void AppState::window_event(const std::shared_ptr<WindowState>& window, WindowEvent& event) {
    if (!on_window_event) return;
    Window handle = WindowState::handle(window);
    on_window_event(handle, event);
}

void AppState::run_event(RunEvent& event) {
    if (!on_run_event) return;
    App handle = app();
    on_run_event(handle, event);
}

bool AppState::request_exit(std::optional<int> code) {
    if (ending) return true;
    RunEvent event{.kind = RunEvent::Kind::exit_requested, .exit_code = code};
    run_event(event);
    if (event.exit_prevented) return false;
    exit_status = code.value_or(0);
    ending = true;
    g_application_quit(G_APPLICATION(application));
    return true;
}

void AppState::terminate() {
    if (ending) return;
    exit_status = 0;
    ending = true;
    g_application_quit(G_APPLICATION(application));
}

void AppState::window_destroyed(const std::shared_ptr<WindowState>& window) {
    std::erase(windows, window);
    WindowEvent event{.kind = WindowEvent::Kind::destroyed};
    window_event(window, event);
    // With the last window gone the loop would have nothing to show: ask whether to end.
    if (windows.empty() && !ending && activated) request_exit(std::nullopt);
}

WebKitWebView* native_web_view(const WebView& webview) {
    auto state = Access::state(webview);
    return state ? state->view : nullptr;
}

GtkWindow* native_window(const Window& window) {
    auto state = Access::state(window);
    return state ? state->window : nullptr;
}

std::shared_ptr<AppState> app_state(const App& app) { return Access::state(app); }

namespace {

[[noreturn]] void fatal(const std::string& text) {
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
    std::_Exit(1);
}

void on_startup(GApplication*, gpointer data) {
    auto* state = static_cast<AppState*>(data);
    // The loop keeps running while no window exists; ending it is the exit request's decision.
    g_application_hold(G_APPLICATION(state->application));
    install_standard_menu(*state);
}

bool any_window_visible(const AppState& state) {
    for (const auto& window : state.windows) {
        if (gtk_widget_get_visible(GTK_WIDGET(window->window)) && !(window->gdk_state & GDK_WINDOW_STATE_ICONIFIED)) {
            return true;
        }
    }
    return false;
}

void on_activate(GApplication*, gpointer data) {
    auto* state = static_cast<AppState*>(data);
    if (state->activated) {
        // Started again while running: the second process has handed over and ends.
        RunEvent event{.kind = RunEvent::Kind::reopen,
                       .has_visible_windows = any_window_visible(*state),
                       .exit_code = std::nullopt};
        state->run_event(event);
        return;
    }
    state->activated = true;
    App app = state->app();
    for (const auto& config : state->context.windows) {
        if (!config.create_at_startup) continue;
        auto builder = WindowBuilder::from_config(app, config);
        if (!builder) fatal("Failed to setup app: " + builder.error());
        if (auto window = builder->build(); !window) fatal("Failed to setup app: " + window.error());
    }
    for (const auto& extension : state->extensions) extension->ready(app);
    if (state->setup) {
        if (auto outcome = state->setup(app); !outcome) fatal("Failed to setup app: " + outcome.error());
    }
    RunEvent ready{.kind = RunEvent::Kind::ready, .exit_code = std::nullopt};
    state->run_event(ready);
}

// A terminating signal ends the application like Quit, so that the final exit event still runs.
gboolean on_terminate_signal(gpointer data) {
    static_cast<AppState*>(data)->terminate();
    return G_SOURCE_CONTINUE;
}

struct MainThreadTask {
    std::function<void()> task;
};

gboolean run_task(gpointer data) {
    auto* task = static_cast<MainThreadTask*>(data);
    task->task();
    return G_SOURCE_REMOVE;
}

void free_task(gpointer data) { delete static_cast<MainThreadTask*>(data); }

}  // namespace
}  // namespace detail

App::App(std::shared_ptr<detail::AppState> state) : state_(std::move(state)) {}

bool App::is_main_thread() const { return std::this_thread::get_id() == state_->main_thread; }

void App::run_on_main_thread(std::function<void()> task) const {
    if (is_main_thread()) {
        task();
        return;
    }
    // Always queued: g_main_context_invoke would run the task right here, on this thread, whenever
    // the main thread does not hold the context at that moment (before the loop runs, say).
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(source, detail::run_task, new detail::MainThreadTask{std::move(task)}, detail::free_task);
    g_source_attach(source, g_main_context_default());
    g_source_unref(source);
}

void App::exit(int code) const {
    auto state = state_;
    run_on_main_thread([state, code] { state->request_exit(code); });
}

void App::restart() const {
    auto state = state_;
    if (is_main_thread()) {
        state->restarting = true;
        if (!state->request_exit(restart_exit_code)) state->restarting = false;
        return;
    }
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
    return detail::WindowState::handle(window);
}

std::vector<Window> App::windows() const {
    std::vector<Window> handles;
    for (const auto& window : state_->windows) handles.push_back(detail::WindowState::handle(window));
    return handles;
}

common::result<void> App::show() const { return {}; }

const AppInfo& App::info() const { return state_->context.info; }
const Context& App::context() const { return state_->context; }

int App::run(RunEventHook on_event) {
    auto state = state_;
    state->on_run_event = std::move(on_event);
    guint sigterm = g_unix_signal_add(SIGTERM, detail::on_terminate_signal, state.get());
    guint sigint = g_unix_signal_add(SIGINT, detail::on_terminate_signal, state.get());
    int status = g_application_run(G_APPLICATION(state->application), 0, nullptr);
    g_source_remove(sigterm);
    g_source_remove(sigint);
    if (!state->activated) return status;  // another process runs the application and was reopened

    state->ending = true;
    RunEvent exit_event{.kind = RunEvent::Kind::exit, .exit_code = state->exit_status};
    state->run_event(exit_event);
    // Windows close without asking anyone now; their web views go with them.
    auto windows = state->windows;
    for (const auto& window : windows) gtk_widget_destroy(GTK_WIDGET(window->window));

    if (state->restarting) {
        // Let go of the single-instance name first, so that the new process becomes the running one.
        // Once the loop has ended the application may have dropped its registration, and the name with it.
        GDBusConnection* bus = g_application_get_is_registered(G_APPLICATION(state->application))
                                   ? g_application_get_dbus_connection(G_APPLICATION(state->application))
                                   : nullptr;
        if (bus) {
            if (GVariant* reply = g_dbus_connection_call_sync(
                    bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ReleaseName",
                    g_variant_new("(s)", state->context.info.identifier.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, -1,
                    nullptr, nullptr)) {
                g_variant_unref(reply);
            }
        }
        // A failure to start the new process is reported to no one; this one ends either way.
        (void)detail::start_again(state->restart_plan);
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
    if (!g_application_id_is_valid(context.info.identifier.c_str())) {
        return common::fail("invalid application identifier `" + context.info.identifier + "`");
    }
    auto state = std::make_shared<detail::AppState>();
    state->context = std::move(context);
    state->main_thread = std::this_thread::get_id();
    state->setup = std::move(setup_);
    state->on_window_event = std::move(on_window_event_);
    state->on_download = std::move(on_download_);
    state->extensions = std::move(extensions_);
    state->restart_plan = detail::capture_restart_plan();

    // Once per process: a second application in the same process keeps the first name.
    static const bool named = [&] {
        if (!state->context.info.name.empty()) g_set_application_name(state->context.info.name.c_str());
        return true;
    }();
    (void)named;
    state->application = gtk_application_new(state->context.info.identifier.c_str(), G_APPLICATION_DEFAULT_FLAGS);
    g_signal_connect(state->application, "startup", G_CALLBACK(detail::on_startup), state.get());
    g_signal_connect(state->application, "activate", G_CALLBACK(detail::on_activate), state.get());

    if (!state->context.extra_ca_file.empty()) {
        GError* error = nullptr;
        state->extra_trust = g_tls_file_database_new(state->context.extra_ca_file.c_str(), &error);
        if (!state->extra_trust) {
            std::string text = "cannot read the extra certificate authorities " + state->context.extra_ca_file + ": " +
                               (error ? error->message : "unknown error");
            g_clear_error(&error);
            return common::fail(text);
        }
    }

    state->web_context = detail::create_web_context(state->context.info);
    webkit_web_context_set_cache_model(state->web_context, WEBKIT_CACHE_MODEL_WEB_BROWSER);
    detail::register_local_scheme(*state);
    detail::watch_downloads(*state);
    // Started now, the check is done by the time the first window loads.
    for (const auto& window : state->context.windows) {
        if (window.content.kind == ContentAddress::Kind::external) detail::vouch_ahead(*state, window.content.address);
    }
    App app(state);
    for (const auto& extension : state->extensions) {
        if (auto outcome = extension->configure_web_context(state->web_context, app); !outcome)
            return common::fail(outcome.error());
    }
    return app;
}

}  // namespace shell
