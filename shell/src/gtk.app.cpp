// The application on GtkApplication: single instance by identifier, the loop, signals, and the web
// context every window's web view shares.
#include <glib-unix.h>

#include "common/log.hpp"
#include "gtk.internal.hpp"
#include "platform/glib.main_context.hpp"

namespace shell {
namespace detail {

std::shared_ptr<WindowState> AppState::find_window(GtkWindow* gtk_window) const {
    for (const auto& window : native_windows()) {
        if (window->window == gtk_window) return window;
    }
    return nullptr;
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

void on_startup(GApplication*, gpointer data) {
    auto* state = static_cast<AppState*>(data);
    // The loop keeps running while no window exists; ending it is the exit request's decision.
    g_application_hold(G_APPLICATION(state->application));
    install_standard_menu(*state);
}

bool any_window_visible(const AppState& state) {
    for (const auto& window : state.native_windows()) {
        if (gtk_widget_get_visible(GTK_WIDGET(window->window)) &&
            !has_state(window->window, GDK_WINDOW_STATE_ICONIFIED)) {
            return true;
        }
    }
    return false;
}

void on_activate(GApplication*, gpointer data) {
    auto* state = static_cast<AppState*>(data);
    if (state->activated)
        state->reopened(any_window_visible(*state));
    else
        state->start();
}

// The single-instance registration, when the loop starts, connects to the session bus on this thread.
// Connecting ahead on GLib's worker lets the bus's handshake run beside the engine's start; the
// registration then finds the shared connection made. Its own failure is the registration's to report.
void connect_session_bus_ahead() {
    g_bus_get(
        G_BUS_TYPE_SESSION, nullptr,
        [](GObject*, GAsyncResult* result, gpointer) {
            GError* error = nullptr;
            // By now the registration holds the connection itself.
            if (GDBusConnection* bus = g_bus_get_finish(result, &error)) g_object_unref(bus);
            if (error) common::log::info("the session bus could not be reached: {}", error->message);
            g_clear_error(&error);
        },
        nullptr);
}

// A terminating signal ends the application like Quit, so that the final exit event still runs.
gboolean on_terminate_signal(gpointer data) {
    static_cast<AppState*>(data)->terminate();
    return G_SOURCE_CONTINUE;
}

}  // namespace

int AppState::run_loop() {
    guint sigterm = g_unix_signal_add(SIGTERM, on_terminate_signal, this);
    guint sigint = g_unix_signal_add(SIGINT, on_terminate_signal, this);
    int status = g_application_run(G_APPLICATION(application), 0, nullptr);
    g_source_remove(sigterm);
    g_source_remove(sigint);
    return status;
}

void AppState::quit_loop() { g_application_quit(G_APPLICATION(application)); }

void AppState::destroy_windows() {
    for (const auto& window : native_windows()) gtk_widget_destroy(GTK_WIDGET(window->window));
}

void AppState::release_instance() {
    // Once the loop has ended the application may have dropped its registration, and the name with it.
    GDBusConnection* bus = g_application_get_is_registered(G_APPLICATION(application))
                               ? g_application_get_dbus_connection(G_APPLICATION(application))
                               : nullptr;
    if (!bus) return;
    if (GVariant* reply =
            g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                        "ReleaseName", g_variant_new("(s)", context.info.identifier.c_str()), nullptr,
                                        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr)) {
        g_variant_unref(reply);
    }
}

common::result<std::shared_ptr<AppCore>> create_application(Context context) {
    if (!g_application_id_is_valid(context.info.identifier.c_str())) {
        return common::fail("invalid application identifier `" + context.info.identifier + "`");
    }
    auto state = std::make_shared<AppState>();
    state->context = std::move(context);
    state->main_thread = std::this_thread::get_id();

    // Once per process: a second application in the same process keeps the first name.
    static const bool named = [&] {
        if (!state->context.info.name.empty()) g_set_application_name(state->context.info.name.c_str());
        // Docks match a window to its desktop entry by the window's class (X11) or application id
        // (Wayland); the entry is named for the identifier, so both are the identifier.
        g_set_prgname(state->context.info.identifier.c_str());
        gdk_set_program_class(state->context.info.identifier.c_str());
        return true;
    }();
    (void)named;
    connect_session_bus_ahead();
    state->application = gtk_application_new(state->context.info.identifier.c_str(), G_APPLICATION_DEFAULT_FLAGS);
    g_signal_connect(state->application, "startup", G_CALLBACK(on_startup), state.get());
    g_signal_connect(state->application, "activate", G_CALLBACK(on_activate), state.get());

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

    state->web_context = create_web_context(state->context.info);
    webkit_web_context_set_cache_model(state->web_context, WEBKIT_CACHE_MODEL_WEB_BROWSER);
    // The spell-checker loads its dictionaries on this thread: a fifth of a second nobody types in.
    after_first_load(*state, [context = state->web_context] { enable_spell_checking(context); });
    register_local_scheme(*state);
    watch_downloads(*state);
    // Started now, the check is done by the time the first window loads.
    for (const auto& window : state->context.windows) {
        if (window.content.kind == ContentAddress::Kind::external) vouch_ahead(*state, window.content.address);
    }
    return std::shared_ptr<AppCore>(std::move(state));
}

}  // namespace detail

void App::run_on_main_thread(std::function<void()> task) const {
    if (is_main_thread()) {
        task();
        return;
    }
    platform::post_to_main_context(nullptr, std::move(task));
}

}  // namespace shell
