// The window commands that the page gets to refuse: Reload, Find and Print. Their keys act only once the
// web view hands back a key the page did not take, never as accelerators ahead of the page, so a web app's
// own shortcuts win.
#include <cstring>

#include "common/log.hpp"
#include "gtk.internal.hpp"

namespace shell::detail {
namespace {

// The window's handlers share one weak reference to its state, owned by the widget: the state may go
// first (the application drops a destroyed window) while the widget is still being torn down.
std::shared_ptr<WindowState> window_of(gpointer data) { return static_cast<std::weak_ptr<WindowState>*>(data)->lock(); }

void on_reload(GSimpleAction*, GVariant*, gpointer data) {
    auto window = window_of(data);
    if (!window || !window->webview || !window->webview->view) return;
    WebViewState& view = *window->webview;
    // The failure page stands in for an address the engine could not load; reloading it would show the
    // page's raw template, so a reload there is another try at that address.
    if (view.failure.shown && !view.failure.address.empty()) {
        common::log::info("reloading {} from the failure page", view.failure.address);
        load_address(view, view.failure.address);
        return;
    }
    reload_page(view);
}

void on_find(GSimpleAction*, GVariant*, gpointer data) {
    if (auto window = window_of(data)) open_find_bar(*window);
}
void on_find_next(GSimpleAction*, GVariant*, gpointer data) {
    if (auto window = window_of(data)) find_again(*window, true);
}
void on_find_previous(GSimpleAction*, GVariant*, gpointer data) {
    if (auto window = window_of(data)) find_again(*window, false);
}

struct PrintRequest {
    std::weak_ptr<WebViewState> view;
    GtkWindow* parent;
};

// The dialog runs its own loop; started from the idle loop rather than from inside the key or menu
// handler that asked for it, nothing half-handled waits under it.
gboolean run_print_dialog(gpointer data) {
    std::unique_ptr<PrintRequest> request(static_cast<PrintRequest*>(data));
    auto view = request->view.lock();
    if (!view || !view->view) return G_SOURCE_REMOVE;
    WebKitPrintOperation* operation = webkit_print_operation_new(view->view);
    webkit_print_operation_run_dialog(operation, request->parent);
    g_object_unref(operation);
    return G_SOURCE_REMOVE;
}

void on_print(GSimpleAction*, GVariant*, gpointer data) {
    auto window = window_of(data);
    if (!window || !window->webview || !window->webview->view || !window->window) return;
    g_idle_add(run_print_dialog, new PrintRequest{window->webview, window->window});
}

const PageFirstCommand* command_for(const GdkEventKey* event) {
    const guint key = gdk_keyval_to_lower(event->keyval);
    const auto modifiers = GdkModifierType(event->state & gtk_accelerator_get_default_mod_mask());
    for (const auto& command : page_first_commands) {
        for (const char* accelerator : command.keys) {
            if (!accelerator) break;
            guint wanted_key = 0;
            GdkModifierType wanted_modifiers{};
            gtk_accelerator_parse(accelerator, &wanted_key, &wanted_modifiers);
            if (wanted_key == key && wanted_modifiers == modifiers) return &command;
        }
    }
    return nullptr;
}

bool act_on_key(WindowState& window, const GdkEventKey* event) {
    if (const PageFirstCommand* command = command_for(event)) {
        g_action_group_activate_action(G_ACTION_GROUP(window.window), command->action, nullptr);
        return true;
    }
    const auto modifiers = event->state & gtk_accelerator_get_default_mod_mask();
    if (event->keyval == GDK_KEY_Escape && modifiers == 0) return close_find_bar(window);
    return false;
}

// Runs after the web view's own handler, which stops every key it sends to the page: a key arrives here
// only when the engine hands it back because the page neither handled it nor prevented its default.
gboolean on_key_declined_by_page(GtkWidget*, GdkEventKey* event, gpointer data) {
    auto window = window_of(data);
    return window && act_on_key(*window, event) ? TRUE : FALSE;
}

// Runs before the window's own key handling, whose first step is the accelerators. A page-first key goes
// straight to the page while the page has the keyboard, and it comes back through here once the page has
// declined it (on_key_declined_by_page then acts). Typed outside the page (in the find bar), it acts at once.
gboolean on_window_key(GtkWidget* widget, GdkEventKey* event, gpointer data) {
    auto window = window_of(data);
    if (!window || !command_for(event)) return FALSE;
    GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(widget));
    GtkWidget* page = window->webview && window->webview->view ? GTK_WIDGET(window->webview->view) : nullptr;
    if (page && (!focus || focus == page)) {
        gtk_widget_event(page, reinterpret_cast<GdkEvent*>(event));
        return TRUE;
    }
    return act_on_key(*window, event) ? TRUE : FALSE;
}

}  // namespace

const PageFirstCommand& page_first_command(std::string_view action) {
    for (const auto& command : page_first_commands) {
        if (action == command.action) return command;
    }
    // The table is this file's own; asking for a command it lacks is a mistake in the caller.
    g_error("no page-first command `%.*s`", int(action.size()), action.data());
}

void add_page_first_commands(AppState&, const std::shared_ptr<WindowState>& window) {
    auto* shared = new std::weak_ptr<WindowState>(window);
    g_object_set_data_full(G_OBJECT(window->window), "shell-page-first-commands", shared,
                           [](gpointer data) { delete static_cast<std::weak_ptr<WindowState>*>(data); });
    const GActionEntry actions[] = {
        {"reload", on_reload, nullptr, nullptr, nullptr, {}},
        {"find", on_find, nullptr, nullptr, nullptr, {}},
        {"find-next", on_find_next, nullptr, nullptr, nullptr, {}},
        {"find-previous", on_find_previous, nullptr, nullptr, nullptr, {}},
        {"print", on_print, nullptr, nullptr, nullptr, {}},
    };
    g_action_map_add_action_entries(G_ACTION_MAP(window->window), actions, G_N_ELEMENTS(actions), shared);
    g_signal_connect(window->window, "key-press-event", G_CALLBACK(on_window_key), shared);
    if (window->webview && window->webview->view)
        g_signal_connect_after(window->webview->view, "key-press-event", G_CALLBACK(on_key_declined_by_page), shared);
}

}  // namespace shell::detail
