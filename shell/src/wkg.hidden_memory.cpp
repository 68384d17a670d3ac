// An application whose windows are all hidden gives back memory that only showing pages needs: the
// resource caches of the web processes (decoded images, the back-forward cache) and the free pages of
// this process's allocator. The pages themselves keep running and keep their state; the caches refill
// when a window is shown again.
#include <malloc.h>

#include <chrono>

#include "glib.weak_source.hpp"
#include "gtk.internal.hpp"

namespace shell::detail {
namespace {

bool any_window_mapped(const AppState& app) {
    for (const auto& window : app.native_windows()) {
        if (window->window && gtk_widget_get_mapped(GTK_WIDGET(window->window))) return true;
    }
    return false;
}

// Seconds after the last window went away before the allocator is trimmed: the engine frees the
// hidden views' drawing buffers in the meantime.
constexpr std::chrono::seconds trim_delay{5};

void trim_allocator(AppState& app) {
    app.trim_source = 0;
    if (!any_window_mapped(app)) malloc_trim(0);
}

void on_unmap(GtkWidget*, gpointer data) {
    auto* app = static_cast<AppState*>(data);
    if (app->ending || any_window_mapped(*app) || app->hidden_mode) return;
    app->hidden_mode = true;
    webkit_web_context_set_cache_model(app->web_context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    WebKitWebsiteDataManager* data_manager = webkit_web_context_get_website_data_manager(app->web_context);
    webkit_website_data_manager_clear(data_manager, WEBKIT_WEBSITE_DATA_MEMORY_CACHE, 0, nullptr, nullptr, nullptr);
    if (app->trim_source) g_source_remove(app->trim_source);
    app->trim_source = run_after<AppState>(app->weak_self(), G_PRIORITY_LOW, trim_delay, trim_allocator);
}

void on_map(GtkWidget*, gpointer data) {
    auto* app = static_cast<AppState*>(data);
    if (!app->hidden_mode) return;
    app->hidden_mode = false;
    webkit_web_context_set_cache_model(app->web_context, WEBKIT_CACHE_MODEL_WEB_BROWSER);
}

}  // namespace

void watch_visibility(AppState& app, GtkWindow* window) {
    g_signal_connect(window, "unmap", G_CALLBACK(on_unmap), &app);
    g_signal_connect(window, "map", G_CALLBACK(on_map), &app);
}

}  // namespace shell::detail
