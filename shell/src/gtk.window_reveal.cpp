// A window shown as soon as it is made would show an empty frame for most of a second while the engine
// starts; shown when its page commits, it comes on screen with the page. The engine does not paint a page
// whose window is not on screen, so the window cannot wait for the paint itself: the commit is the
// latest moment that costs the page nothing.
#include "gtk.internal.hpp"

namespace shell::detail {
namespace {

// A slow server or a slow machine: an empty window is better than none.
constexpr guint reveal_limit_ms = 2000;

using WeakWindow = std::weak_ptr<WindowState>;

void reveal(const WeakWindow& weak) {
    auto window = weak.lock();
    if (!window) return;
    const bool pending = window->reveal_handler || window->reveal_timeout;
    cancel_reveal(*window);
    if (pending && window->window) gtk_widget_show(GTK_WIDGET(window->window));
}

void free_weak_window(gpointer data, GClosure*) { delete static_cast<WeakWindow*>(data); }

}  // namespace

void reveal_with_page(AppState&, const std::shared_ptr<WindowState>& window) {
    gtk_widget_realize(GTK_WIDGET(window->window));
    if (!window->webview || !window->webview->view) {
        gtk_widget_show(GTK_WIDGET(window->window));
        return;
    }
    // A failed load ends in a finished one, which also reveals: the failure page, or the engine's own
    // empty view, is what there is to show.
    window->reveal_handler = g_signal_connect_data(
        window->webview->view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
            if (event == WEBKIT_LOAD_COMMITTED || event == WEBKIT_LOAD_FINISHED)
                reveal(*static_cast<WeakWindow*>(data));
        }),
        new WeakWindow(window), free_weak_window, GConnectFlags(0));
    window->reveal_timeout = g_timeout_add_full(
        G_PRIORITY_DEFAULT, reveal_limit_ms,
        [](gpointer data) -> gboolean {
            auto* weak = static_cast<WeakWindow*>(data);
            if (auto window = weak->lock()) window->reveal_timeout = 0;  // this source ends on its own
            reveal(*weak);
            return G_SOURCE_REMOVE;
        },
        new WeakWindow(window), [](gpointer data) { delete static_cast<WeakWindow*>(data); });
}

void cancel_reveal(WindowState& window) {
    if (window.reveal_handler) {
        if (window.webview && window.webview->view)
            g_signal_handler_disconnect(window.webview->view, window.reveal_handler);
        window.reveal_handler = 0;
    }
    if (window.reveal_timeout) {
        g_source_remove(window.reveal_timeout);
        window.reveal_timeout = 0;
    }
}

}  // namespace shell::detail
