// A window shown as soon as it is made would show an empty frame for most of a second while the engine
// starts; shown when its page commits, it comes on screen with the page. The engine does not paint a page
// whose window is not on screen, so the window cannot wait for the paint itself: the commit is the
// latest moment that costs the page nothing.
#include <chrono>

#include "glib.weak_source.hpp"
#include "gtk.internal.hpp"

namespace shell::detail {
namespace {

// A slow server or a slow machine: an empty window is better than none.
constexpr std::chrono::milliseconds reveal_limit{2000};

using WeakWindow = std::weak_ptr<WindowState>;

void reveal(WindowState& window) {
    const bool pending = window.reveal_handler || window.reveal_timeout;
    cancel_reveal(window);
    if (pending && window.window) gtk_widget_show(GTK_WIDGET(window.window));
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
                if (auto window = static_cast<WeakWindow*>(data)->lock()) reveal(*window);
        }),
        new WeakWindow(window), free_weak_window, GConnectFlags(0));
    window->reveal_timeout = run_after<WindowState>(window, G_PRIORITY_DEFAULT, reveal_limit, [](WindowState& window) {
        window.reveal_timeout = 0;  // this source ends on its own
        reveal(window);
    });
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
