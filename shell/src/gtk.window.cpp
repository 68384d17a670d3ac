// Windows: made from a configuration entry, looked up by label, and their close/destroy life cycle.
#include <tuple>
#include <utility>

#include "gtk.internal.hpp"

namespace shell {
namespace detail {
namespace {

// Makes the application's windows around their web views, turns close, focus and destroy signals
// into events, and carries out calls made through Window handles. create_native_window starts the
// page, builds the window and registers its state, which the signal handlers find again through
// find_window. A close request can be refused in on_delete_event; on_destroy clears the widget
// pointers in the shared state. Handles lock that state and check its pointer on each call, so a
// closed window gives an error. Windows made elsewhere are adopted, with a state stored on the
// widget.
gboolean on_delete_event(GtkWidget* widget, GdkEvent*, gpointer data) {
    auto* app = static_cast<AppState*>(data);
    auto window = app->find_window(GTK_WINDOW(widget));
    // While the application is ending nobody is asked, so no listener can hold up the exit. FALSE
    // lets GTK go on and destroy the window.
    if (!window || app->ending) return FALSE;
    WindowEvent event{.kind = WindowEvent::Kind::close_requested};
    app->window_event(window, event);
    // The event is passed to the listeners by name, not as a temporary, because their answer is
    // read back from it here.
    return event.close_prevented ? TRUE : FALSE;
}

void on_destroy(GtkWidget* widget, gpointer data) {
    auto* app = static_cast<AppState*>(data);
    auto window = app->find_window(GTK_WINDOW(widget));
    if (!window) return;
    if (window->webview) {
        // The extensions are told before the pointers below are cleared, so the handle still leads
        // to a live view during their calls.
        WebView handle = WebViewState::handle(window->webview);
        for (const auto& extension : app->extensions) extension->web_view_destroyed(handle);
    }
    // From here on SHELL_WINDOW_OR_FAIL reports the window as gone, even for callers that still
    // hold the state.
    window->window = nullptr;
    if (window->webview) window->webview->view = nullptr;
    app->window_destroyed(window);
}

gboolean on_focus_change(GtkWidget* widget, GdkEventFocus* event, gpointer data) {
    auto* app = static_cast<AppState*>(data);
    if (auto window = app->find_window(GTK_WINDOW(widget))) {
        // One handler serves both focus signals; the event's in field tells them apart.
        WindowEvent focus{.kind = event->in ? WindowEvent::Kind::focused : WindowEvent::Kind::unfocused};
        app->window_event(window, focus);
    }
    // FALSE lets GTK's own focus handling run as well.
    return FALSE;
}

void set_icon(GtkWindow* window, std::span<const std::uint8_t> png) {
    if (png.empty()) return;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    if (gdk_pixbuf_loader_write(loader, png.data(), png.size(), nullptr) && gdk_pixbuf_loader_close(loader, nullptr)) {
        // The pixbuf belongs to the loader and the window takes its own reference, so releasing
        // the loader below does not take the icon away.
        if (GdkPixbuf* icon = gdk_pixbuf_loader_get_pixbuf(loader)) gtk_window_set_icon(window, icon);
    } else {
        gdk_pixbuf_loader_close(loader, nullptr);
    }
    g_object_unref(loader);
}

// The height the window adds above its content: the menu bar, unless the desktop shows the
// application's menus itself. Measured on a bar made from the same menus, before the window has one.
int menu_bar_height(GtkApplication* application) {
    GMenuModel* menus = gtk_application_get_menubar(application);
    if (!menus) return 0;
    gboolean shell_shows_menus = FALSE;
    g_object_get(gtk_settings_get_default(), "gtk-shell-shows-menubar", &shell_shows_menus, nullptr);
    if (shell_shows_menus) return 0;
    // A new widget has a floating reference. Sinking it makes it ours, so the unref below frees
    // the bar, which never gets a parent.
    GtkWidget* bar = g_object_ref_sink(gtk_menu_bar_new_from_model(menus));
    gtk_widget_show(bar);  // a hidden widget asks for no room at all
    int natural = 0;
    gtk_widget_get_preferred_height(bar, nullptr, &natural);
    g_object_unref(bar);
    return natural;
}

// The entry's sizes are the content's, the web view's: the window is larger by its menu bar.
void apply_content_size(GtkWindow* window, const WindowConfig& config, int chrome_height) {
    // Only the height grows, and fractions are cut off before the bar is added: content of 800 by
    // 600.9 with a bar of 25 gives a window of 800 by 625.
    auto outer = [chrome_height](double width, double height) {
        return std::pair{static_cast<int>(width), static_cast<int>(height) + chrome_height};
    };
    auto [width, height] = outer(config.size.width, config.size.height);
    gtk_window_set_default_size(window, width, height);
    GdkGeometry hints{};
    // The mask tells GTK which hints count. Without it, the zeros left in an unset minimum or
    // maximum would be taken as real limits.
    int mask = 0;
    if (config.min_size) {
        std::tie(hints.min_width, hints.min_height) = outer(config.min_size->width, config.min_size->height);
        mask |= GDK_HINT_MIN_SIZE;
    }
    if (config.max_size) {
        std::tie(hints.max_width, hints.max_height) = outer(config.max_size->width, config.max_size->height);
        mask |= GDK_HINT_MAX_SIZE;
    }
    if (mask) gtk_window_set_geometry_hints(window, nullptr, &hints, GdkWindowHints(mask));
}

}  // namespace

common::result<Window> AppState::create_native_window(const WindowBuilder& builder) {
    const WindowConfig& config = builder.config();
    auto window = std::make_shared<WindowState>();
    window->label = config.label;
    window->config = config;
    // The application's window list holds this state, so the way back is a weak one; a strong one
    // would keep both alive.
    window->app = weak_self();

    // The page before the window around it: its load starts the engine's processes, which then come up
    // while the window is made. Nothing the load reports can arrive before this function has returned.
    window->webview = create_web_view(*this, config, builder.scripts_, builder.navigation_, builder.new_window_,
                                      builder.failure_page_);
    window->webview->window_label = config.label;
    const auto& content = config.content;
    // External content is loaded as given. Other content goes under the local scheme with one
    // leading slash removed, so "/index.html" and "index.html" give the same address.
    std::string address = content.kind == ContentAddress::Kind::external
                              ? content.address
                              : std::string(local_scheme) + "://localhost/" +
                                    (content.address.starts_with('/') ? content.address.substr(1) : content.address);
    // These two steps come before load_address, so what they set up is in place when the page
    // starts to load.
    guard_permissions(*window->webview, address);
    apply_vouched(*this);
    load_address(*window->webview, address);

    GtkWidget* widget = gtk_application_window_new(application);
    GtkWindow* gtk_window = GTK_WINDOW(widget);
    window->window = gtk_window;

    gtk_window_set_title(gtk_window, config.title.c_str());
    // The menu bar must already be set on the application, otherwise its height counts as 0 and
    // the content comes out too small.
    apply_content_size(gtk_window, config, menu_bar_height(application));
    gtk_window_set_resizable(gtk_window, config.resizable);
    gtk_window_set_deletable(gtk_window, config.closable);
    gtk_window_set_decorated(gtk_window, config.decorations);
    gtk_window_set_keep_above(gtk_window, config.always_on_top);
    gtk_window_set_keep_below(gtk_window, config.always_on_bottom);
    gtk_window_set_focus_on_map(gtk_window, config.focus);
    gtk_window_set_accept_focus(gtk_window, config.focusable);
    gtk_window_set_skip_taskbar_hint(gtk_window, false);
    if (config.visible_on_all_workspaces) gtk_window_stick(gtk_window);
    // Centering wins over a configured position. With neither, the placement is left to the window
    // manager.
    if (config.center) {
        gtk_window_set_position(gtk_window, GTK_WIN_POS_CENTER);
    } else if (config.position) {
        gtk_window_move(gtk_window, static_cast<int>(config.position->x), static_cast<int>(config.position->y));
    }
    if (config.parent) {
        // A parent label that find_window does not know is passed over, and the window is made
        // without a parent.
        if (auto parent = find_window(*config.parent)) gtk_window_set_transient_for(gtk_window, parent->window);
    }
    if (config.theme) {
        // This is a setting of the whole toolkit, not of one window: the last window made with a
        // theme decides for all of them. An entry without a theme leaves it as it is.
        g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", *config.theme == Theme::dark,
                     nullptr);
    }
    set_icon(gtk_window, context.default_window_icon);
    add_window_actions(*this, GTK_APPLICATION_WINDOW(widget));

    // The web view goes into an overlay, which also carries the notices and the find bar.
    // add_find_bar needs that overlay, so the order is fixed.
    GtkWidget* filling = wrap_with_notices(*window, GTK_WIDGET(window->webview->view));
    add_find_bar(*window, GTK_OVERLAY(filling));
    gtk_container_add(GTK_CONTAINER(widget), filling);
    // Showing the window does not show its children, so the view and the overlay are shown here,
    // while the window itself waits for the end of the function.
    gtk_widget_show(GTK_WIDGET(window->webview->view));
    gtk_widget_show(filling);
    add_page_first_commands(*this, window);
    // Ahead of the window's own destroy handler, so that the place is still there to be written.
    if (builder.remember_place_) remember_place(*this, window);

    // The handlers keep this as their data, so the AppState has to outlive the window's widget.
    g_signal_connect(widget, "delete-event", G_CALLBACK(on_delete_event), this);
    g_signal_connect(widget, "destroy", G_CALLBACK(on_destroy), this);
    g_signal_connect(widget, "focus-in-event", G_CALLBACK(on_focus_change), this);
    g_signal_connect(widget, "focus-out-event", G_CALLBACK(on_focus_change), this);
    watch_visibility(*this, gtk_window);
    // Registered before the extensions hear of the view and before the window can appear.
    windows.push_back(window);

    WebView view_handle = WebViewState::handle(window->webview);
    for (const auto& extension : extensions) extension->web_view_created(view_handle);

    // Asked for before the window is shown, so that it comes up in this state and does not change
    // size in front of the user.
    if (config.maximized) gtk_window_maximize(gtk_window);
    if (config.fullscreen) gtk_window_fullscreen(gtk_window);
    if (config.visible)
        reveal_with_page(*this, window);
    else
        gtk_widget_realize(widget);  // a hidden window still has its native window and loads its page
    return WindowState::handle(window);
}

namespace {

constexpr const char* adopted_window_key = "shell-window";

// Deletes only this one shared reference; the state lives on if someone else holds it.
void free_adopted_window(gpointer data) { delete static_cast<std::shared_ptr<WindowState>*>(data); }

// A window the application did not make: its handle works while the widget lives.
std::shared_ptr<WindowState> adopt_window(GtkWindow* gtk_window, const std::string& label, const WebView& webview) {
    // A window seen before gives back its first state, so the label and web view passed in later
    // calls are not used.
    if (auto* slot =
            static_cast<std::shared_ptr<WindowState>*>(g_object_get_data(G_OBJECT(gtk_window), adopted_window_key)))
        return *slot;
    auto window = std::make_shared<WindowState>();
    window->window = gtk_window;
    window->label = label;
    window->webview = Access::state(webview);
    // The widget owns the heap-allocated pointer, which is freed together with it. Handles do not
    // keep the state alive.
    g_object_set_data_full(G_OBJECT(gtk_window), adopted_window_key, new std::shared_ptr<WindowState>(window),
                           free_adopted_window);
    // Destroy can come well before the widget's memory is freed if others hold references, so the
    // pointer is cleared here and not left to free_adopted_window.
    g_signal_connect(gtk_window, "destroy", G_CALLBACK(+[](GtkWidget* widget, gpointer) {
                         auto* slot = static_cast<std::shared_ptr<WindowState>*>(
                             g_object_get_data(G_OBJECT(widget), adopted_window_key));
                         if (slot) (*slot)->window = nullptr;
                     }),
                     nullptr);
    return window;
}

}  // namespace

std::optional<Window> window_handle(WebKitWebView* view, const std::string& window_label,
                                    const std::string& webview_label) {
    GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
    // GTK returns the topmost ancestor, which for a view not yet placed in a window is not a
    // window at all.
    if (!top || !GTK_IS_WINDOW(top)) return std::nullopt;
    WebView webview = web_view_handle(view, window_label, webview_label);
    // A window of the application's own is preferred, with its full state. Adoption is the
    // fallback when the view has no state, its application is gone or the window is not
    // registered.
    if (auto state = Access::state(webview)) {
        if (auto app = state->app.lock()) {
            if (auto window = app->find_window(GTK_WINDOW(top))) return WindowState::handle(window);
        }
    }
    return WindowState::handle(adopt_window(GTK_WINDOW(top), window_label, webview));
}

}  // namespace detail

// The argument names the variable the macro declares, which cannot be parenthesised.
// NOLINTBEGIN(bugprone-macro-parentheses)
#define SHELL_WINDOW_OR_FAIL(state)             \
    auto state = detail::native(state_.lock()); \
    if (!state || !state->window) return common::fail(detail::gone(label_))
// NOLINTEND(bugprone-macro-parentheses)

common::result<void> Window::show() {
    // Returns an error early when the state has been freed or its window pointer cleared;
    // otherwise it declares state for the lines below. The other methods begin the same way.
    SHELL_WINDOW_OR_FAIL(state);
    detail::cancel_reveal(*state);
    gtk_widget_show(GTK_WIDGET(state->window));
    return {};
}

common::result<void> Window::hide() {
    SHELL_WINDOW_OR_FAIL(state);
    // A reveal still waiting for the page would otherwise bring the window back after this call.
    detail::cancel_reveal(*state);
    gtk_widget_hide(GTK_WIDGET(state->window));
    return {};
}

common::result<void> Window::minimize() {
    SHELL_WINDOW_OR_FAIL(state);
    gtk_window_iconify(state->window);
    return {};
}

common::result<void> Window::unminimize() {
    SHELL_WINDOW_OR_FAIL(state);
    gtk_window_deiconify(state->window);
    return {};
}

common::result<void> Window::set_focus() {
    SHELL_WINDOW_OR_FAIL(state);
    detail::cancel_reveal(*state);
    gtk_window_present(state->window);
    // Presenting raises the window, but keys reach the page only when the web view has the focus
    // inside it.
    if (state->webview && state->webview->view) gtk_widget_grab_focus(GTK_WIDGET(state->webview->view));
    return {};
}

common::result<void> Window::close() {
    SHELL_WINDOW_OR_FAIL(state);
    // This only asks: the request passes through on_delete_event, so success does not mean that
    // the window is closed.
    gtk_window_close(state->window);
    return {};
}

common::result<void> Window::set_fullscreen(bool fullscreen) {
    SHELL_WINDOW_OR_FAIL(state);
    // The window manager carries this out later, so is_fullscreen may still give the old answer
    // right after the call.
    if (fullscreen)
        gtk_window_fullscreen(state->window);
    else
        gtk_window_unfullscreen(state->window);
    return {};
}

common::result<bool> Window::is_fullscreen() const {
    SHELL_WINDOW_OR_FAIL(state);
    return detail::has_state(state->window, GDK_WINDOW_STATE_FULLSCREEN);
}

common::result<bool> Window::is_visible() const {
    SHELL_WINDOW_OR_FAIL(state);
    // This is the widget's own flag, which stays true while the window is minimized; is_shown also
    // asks whether the window is withdrawn.
    return gtk_widget_get_visible(GTK_WIDGET(state->window)) != 0;
}

common::result<bool> Window::is_shown() const {
    SHELL_WINDOW_OR_FAIL(state);
    return gtk_widget_get_visible(GTK_WIDGET(state->window)) &&
           !detail::has_state(state->window, GDK_WINDOW_STATE_WITHDRAWN);
}

common::result<bool> Window::is_minimized() const {
    SHELL_WINDOW_OR_FAIL(state);
    return detail::has_state(state->window, GDK_WINDOW_STATE_ICONIFIED);
}

common::result<bool> Window::is_maximized() const {
    SHELL_WINDOW_OR_FAIL(state);
    return detail::has_state(state->window, GDK_WINDOW_STATE_MAXIMIZED);
}

common::result<bool> Window::is_focused() const {
    SHELL_WINDOW_OR_FAIL(state);
    return gtk_window_is_active(state->window) != 0;
}

common::result<std::string> Window::title() const {
    SHELL_WINDOW_OR_FAIL(state);
    const char* title = gtk_window_get_title(state->window);
    // GTK gives null for a window without a title, and a std::string must not be made from null.
    return std::string(title ? title : "");
}

common::result<Size> Window::size() const {
    SHELL_WINDOW_OR_FAIL(state);
    int width = 0, height = 0;
    // In GTK's logical pixels, without the window manager's frame. At a scale_factor of 2, a width
    // of 800 covers 1600 device pixels.
    gtk_window_get_size(state->window, &width, &height);
    return Size{double(width), double(height)};
}

common::result<Position> Window::position() const {
    SHELL_WINDOW_OR_FAIL(state);
    int x = 0, y = 0;
    // Not every display server tells a window where it is; under Wayland these numbers do not give
    // the real place.
    gtk_window_get_position(state->window, &x, &y);
    return Position{double(x), double(y)};
}

common::result<double> Window::scale_factor() const {
    SHELL_WINDOW_OR_FAIL(state);
    return double(gtk_widget_get_scale_factor(GTK_WIDGET(state->window)));
}

common::result<WebView> Window::webview() const {
    SHELL_WINDOW_OR_FAIL(state);
    // An adopted window can lack a web view state, because adopt_window stores whatever the handle
    // held.
    if (!state->webview) return common::fail("window `" + label_ + "` has no web view");
    return detail::WebViewState::handle(state->webview);
}

}  // namespace shell
