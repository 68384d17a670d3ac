// In-window notices: short texts over the top of the page, each with its own buttons, stacked so that
// a burst (several downloads ending together) shows every one. Each goes after a while, when closed,
// or when one of its buttons was used; the oldest make room when too many are up.
#include "gtk.internal.hpp"

namespace shell {
namespace detail {
namespace {

// How long a notice stays: one that offers something to do stays long enough to do it.
constexpr guint plain_notice_seconds = 8;
constexpr guint notice_with_actions_seconds = 20;
constexpr guint most_notices = 4;

constexpr const char* text_key = "shell-notice-text";
constexpr const char* action_key = "shell-notice-action";

gboolean expire(gpointer data) {
    auto* notice = static_cast<GtkWidget*>(g_weak_ref_get(static_cast<GWeakRef*>(data)));
    if (notice) {
        gtk_widget_destroy(notice);
        g_object_unref(notice);
    }
    return G_SOURCE_REMOVE;
}

void free_weak_ref(gpointer data) {
    auto* weak = static_cast<GWeakRef*>(data);
    g_weak_ref_clear(weak);
    delete weak;
}

void free_action(gpointer data) { delete static_cast<std::function<void()>*>(data); }

void on_action(GtkButton* button, gpointer notice) {
    // The notice goes first: what the action starts may take the window's attention.
    auto run = *static_cast<std::function<void()>*>(g_object_get_data(G_OBJECT(button), action_key));
    gtk_widget_destroy(GTK_WIDGET(notice));
    run();
}

GtkWidget* make_notice(const std::string& text, std::vector<NoticeAction> actions) {
    GtkWidget* notice = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
    gtk_style_context_add_class(gtk_widget_get_style_context(notice), "app-notification");
    g_object_set_data_full(G_OBJECT(notice), text_key, g_strdup(text.c_str()), g_free);
    GtkWidget* label = gtk_label_new(text.c_str());
    gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
    gtk_label_set_max_width_chars(GTK_LABEL(label), 70);
    gtk_label_set_xalign(GTK_LABEL(label), 0);
    gtk_box_pack_start(GTK_BOX(notice), label, TRUE, TRUE, 0);
    GtkWidget* close = gtk_button_new_from_icon_name("window-close-symbolic", GTK_ICON_SIZE_BUTTON);
    gtk_button_set_relief(GTK_BUTTON(close), GTK_RELIEF_NONE);
    gtk_widget_set_tooltip_text(close, "Close");
    g_signal_connect_swapped(close, "clicked", G_CALLBACK(gtk_widget_destroy), notice);
    gtk_box_pack_end(GTK_BOX(notice), close, FALSE, FALSE, 0);
    // Packed from the end: the buttons keep their order left to right, before the close button.
    for (auto action = actions.rbegin(); action != actions.rend(); ++action) {
        GtkWidget* button = gtk_button_new_with_label(action->label.c_str());
        gtk_widget_set_valign(button, GTK_ALIGN_CENTER);
        g_object_set_data_full(G_OBJECT(button), action_key, new std::function<void()>(std::move(action->run)),
                               free_action);
        g_signal_connect(button, "clicked", G_CALLBACK(on_action), notice);
        gtk_box_pack_end(GTK_BOX(notice), button, FALSE, FALSE, 0);
    }
    gtk_widget_show_all(notice);
    return notice;
}

std::vector<GtkWidget*> shown_notices(const WindowState& window) {
    std::vector<GtkWidget*> shown;
    if (!window.notices) return shown;
    GList* children = gtk_container_get_children(GTK_CONTAINER(window.notices));
    for (GList* child = children; child; child = child->next) shown.push_back(GTK_WIDGET(child->data));
    g_list_free(children);
    return shown;
}

}  // namespace

GtkWidget* wrap_with_notices(WindowState& window, GtkWidget* content) {
    GtkWidget* overlay = gtk_overlay_new();
    gtk_container_add(GTK_CONTAINER(overlay), content);
    // The notices float over the web view, so the page keeps its size.
    GtkWidget* stack = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
    gtk_widget_set_halign(stack, GTK_ALIGN_CENTER);
    gtk_widget_set_valign(stack, GTK_ALIGN_START);
    gtk_widget_show(stack);
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay), stack);
    // Only the notices take the pointer; the page around them keeps it.
    gtk_overlay_set_overlay_pass_through(GTK_OVERLAY(overlay), stack, TRUE);
    window.notices = stack;
    return overlay;
}

}  // namespace detail

// The argument names the variable the macro declares, which cannot be parenthesised.
// NOLINTBEGIN(bugprone-macro-parentheses)
#define SHELL_WINDOW_OR_FAIL(state)             \
    auto state = detail::native(state_.lock()); \
    if (!state || !state->window) return common::fail(detail::gone(label_))
// NOLINTEND(bugprone-macro-parentheses)

common::result<void> Window::show_notice(const std::string& text, std::vector<NoticeAction> actions) {
    SHELL_WINDOW_OR_FAIL(state);
    if (!state->notices) return common::fail("window `" + label_ + "` has no place for notices");
    // The oldest make room for the new one.
    auto shown = detail::shown_notices(*state);
    for (size_t i = 0; i + detail::most_notices <= shown.size(); ++i) gtk_widget_destroy(shown[i]);
    const guint seconds = actions.empty() ? detail::plain_notice_seconds : detail::notice_with_actions_seconds;
    GtkWidget* notice = detail::make_notice(text, std::move(actions));
    gtk_box_pack_start(GTK_BOX(state->notices), notice, FALSE, FALSE, 0);
    auto* weak = new GWeakRef;
    g_weak_ref_init(weak, notice);
    g_timeout_add_seconds_full(G_PRIORITY_DEFAULT, seconds, detail::expire, weak, detail::free_weak_ref);
    return {};
}

common::result<void> Window::show_message(const std::string& text) { return show_notice(text, {}); }

common::result<std::vector<std::string>> Window::notices() const {
    SHELL_WINDOW_OR_FAIL(state);
    std::vector<std::string> texts;
    for (GtkWidget* notice : detail::shown_notices(*state)) {
        texts.emplace_back(static_cast<const char*>(g_object_get_data(G_OBJECT(notice), detail::text_key)));
    }
    return texts;
}

common::result<std::string> Window::message() const {
    auto texts = notices();
    if (!texts) return common::fail(texts.error());
    return texts->empty() ? std::string() : texts->back();
}

}  // namespace shell
