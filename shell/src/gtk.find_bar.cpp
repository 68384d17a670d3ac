// The find bar: a search box floating over the top right of the page, with previous and next, the
// number of matches, and Escape to close it. It floats so that opening it never resizes the page.
#include <string>

#include "gtk.find_bar.hpp"
#include "gtk.internal.hpp"

namespace shell::detail {
namespace {

// The engine stops counting here; the label says "at least" beyond it.
constexpr guint most_matches_counted = 1000;
// Searching and counting both use these options, so the label counts the same matches that the
// page steps through. Wrapping makes next on the last match go to the first.
constexpr auto find_options =
    static_cast<guint32>(WEBKIT_FIND_OPTIONS_CASE_INSENSITIVE | WEBKIT_FIND_OPTIONS_WRAP_AROUND);

WebKitFindController* controller(const FindBar& bar) { return webkit_web_view_get_find_controller(bar.view); }

// A count of exactly 1000 is still shown as a number; 1001 or anything greater reads "More than
// 1000 matches".
std::string matches_text(guint count) {
    if (count == 0) return "No matches";
    if (count == 1) return "1 match";
    if (count > most_matches_counted) return "More than " + std::to_string(most_matches_counted) + " matches";
    return std::to_string(count) + " matches";
}

// Zero matches also marks the entry as an error, and any other count takes the mark off again, so
// the entry never keeps the look of an earlier search.
void show_count(FindBar& bar, guint count) {
    gtk_label_set_text(GTK_LABEL(bar.count), matches_text(count).c_str());
    GtkStyleContext* style = gtk_widget_get_style_context(bar.entry);
    if (count == 0)
        gtk_style_context_add_class(style, GTK_STYLE_CLASS_ERROR);
    else
        gtk_style_context_remove_class(style, GTK_STYLE_CLASS_ERROR);
}

void search(FindBar& bar) {
    const char* text = gtk_entry_get_text(GTK_ENTRY(bar.entry));
    // With nothing to search for, no count will arrive to update the bar, so the highlights, the
    // label and the error mark are all cleared here.
    if (!text || !*text) {
        webkit_find_controller_search_finish(controller(bar));
        gtk_label_set_text(GTK_LABEL(bar.count), "");
        gtk_style_context_remove_class(gtk_widget_get_style_context(bar.entry), GTK_STYLE_CLASS_ERROR);
        return;
    }
    // The search itself reports no total. The count is a second request, whose answer reaches
    // show_count later through "counted-matches"; until then the label keeps its previous text.
    // The limit is one above the largest number shown, so that 1000 matches can be told from more.
    webkit_find_controller_search(controller(bar), text, find_options, most_matches_counted + 1);
    webkit_find_controller_count_matches(controller(bar), text, find_options, most_matches_counted + 1);
}

void step(FindBar& bar, bool forward) {
    const char* text = gtk_entry_get_text(GTK_ENTRY(bar.entry));
    if (!text || !*text) return;
    // A search for other text than the controller's (the entry changed since) starts over.
    const char* searched = webkit_find_controller_get_search_text(controller(bar));
    // The entry reports "search-changed" only after a short pause in typing, so Return can come
    // first: with "cat" searched and "cats" already typed, this searches for "cats" instead of
    // stepping through "cat". The direction is ignored for that press.
    if (!searched || std::string(searched) != text) {
        search(bar);
        return;
    }
    if (forward)
        webkit_find_controller_search_next(controller(bar));
    else
        webkit_find_controller_search_previous(controller(bar));
}

FindBar* bar_of(gpointer data) { return static_cast<FindBar*>(data); }

void on_search_changed(GtkSearchEntry*, gpointer data) { search(*bar_of(data)); }
void on_next(GtkWidget*, gpointer data) { step(*bar_of(data), true); }
void on_previous(GtkWidget*, gpointer data) { step(*bar_of(data), false); }

// The data here is a heap-allocated shared pointer to the bar, not the plain FindBar pointer the
// widgets' handlers receive, so bar_of must not be used on it.
void on_counted(WebKitFindController*, guint count, gpointer data) {
    show_count(**static_cast<std::shared_ptr<FindBar>*>(data), count);
}

// The entry keeps its text, which open_find_bar searches for again. Focus returns to the page, so
// that keys no longer go to the hidden entry.
void close(FindBar& bar) {
    gtk_revealer_set_reveal_child(GTK_REVEALER(bar.revealer), FALSE);
    webkit_find_controller_search_finish(controller(bar));
    gtk_widget_grab_focus(GTK_WIDGET(bar.view));
}

void on_stop(GtkSearchEntry*, gpointer data) { close(*bar_of(data)); }

// Shift+Return goes back, as Return goes forward; the entry knows only the latter.
gboolean on_entry_key(GtkWidget*, GdkEventKey* event, gpointer data) {
    // The mask drops Caps Lock and Num Lock, which would otherwise defeat the exact comparison
    // with Shift below. Ctrl+Shift+Return is left alone, and plain Return goes on to the entry,
    // whose "activate" steps forward.
    const auto modifiers = event->state & gtk_accelerator_get_default_mod_mask();
    const bool enter = event->keyval == GDK_KEY_Return || event->keyval == GDK_KEY_KP_Enter;
    if (!enter || modifiers != GDK_SHIFT_MASK) return FALSE;
    step(*bar_of(data), false);
    return TRUE;
}

GtkWidget* arrow_button(const char* icon, const char* tooltip, GCallback clicked, FindBar* bar) {
    GtkWidget* button = gtk_button_new_from_icon_name(icon, GTK_ICON_SIZE_BUTTON);
    gtk_widget_set_tooltip_text(button, tooltip);
    // A click leaves the focus in the entry, so typing and Return go on working between clicks.
    gtk_widget_set_focus_on_click(button, FALSE);
    g_signal_connect(button, "clicked", clicked, bar);
    return button;
}

}  // namespace

// Needs the window's web view to exist already; without one, find_bar stays null and opening,
// stepping and closing do nothing. The bar starts hidden, because a new revealer does not reveal
// its child.
void add_find_bar(WindowState& window, GtkOverlay* overlay) {
    if (!window.webview || !window.webview->view) return;
    auto bar = std::make_shared<FindBar>();
    bar->view = window.webview->view;

    bar->entry = gtk_search_entry_new();
    gtk_entry_set_placeholder_text(GTK_ENTRY(bar->entry), "Find in page");
    gtk_entry_set_width_chars(GTK_ENTRY(bar->entry), 24);
    bar->count = gtk_label_new("");
    // Eleven characters fit up to "100 matches", so the bar keeps its width for common counts; a
    // longer text widens it.
    gtk_label_set_width_chars(GTK_LABEL(bar->count), 11);
    gtk_label_set_xalign(GTK_LABEL(bar->count), 0);

    GtkWidget* arrows = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    gtk_style_context_add_class(gtk_widget_get_style_context(arrows), GTK_STYLE_CLASS_LINKED);
    gtk_container_add(GTK_CONTAINER(arrows),
                      arrow_button("go-up-symbolic", "Previous match", G_CALLBACK(on_previous), bar.get()));
    gtk_container_add(GTK_CONTAINER(arrows),
                      arrow_button("go-down-symbolic", "Next match", G_CALLBACK(on_next), bar.get()));
    GtkWidget* close_button = gtk_button_new_from_icon_name("window-close-symbolic", GTK_ICON_SIZE_BUTTON);
    gtk_button_set_relief(GTK_BUTTON(close_button), GTK_RELIEF_NONE);
    gtk_widget_set_tooltip_text(close_button, "Close");
    g_signal_connect_swapped(close_button, "clicked", G_CALLBACK(on_stop), bar.get());

    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    gtk_style_context_add_class(gtk_widget_get_style_context(box), "app-notification");
    gtk_container_add(GTK_CONTAINER(box), bar->entry);
    gtk_container_add(GTK_CONTAINER(box), arrows);
    gtk_container_add(GTK_CONTAINER(box), bar->count);
    gtk_container_add(GTK_CONTAINER(box), close_button);

    bar->revealer = gtk_revealer_new();
    gtk_revealer_set_transition_type(GTK_REVEALER(bar->revealer), GTK_REVEALER_TRANSITION_TYPE_SLIDE_DOWN);
    // Aligned to a corner, the revealer takes only the size it needs instead of stretching over
    // the page.
    gtk_widget_set_halign(bar->revealer, GTK_ALIGN_END);
    gtk_widget_set_valign(bar->revealer, GTK_ALIGN_START);
    gtk_widget_set_margin_end(bar->revealer, 12);
    gtk_container_add(GTK_CONTAINER(bar->revealer), box);
    // Everything is made visible once, here; from then on only the revealer's reveal-child setting
    // shows or hides the bar.
    gtk_widget_show_all(bar->revealer);
    gtk_overlay_add_overlay(overlay, bar->revealer);

    g_signal_connect(bar->entry, "search-changed", G_CALLBACK(on_search_changed), bar.get());
    g_signal_connect(bar->entry, "activate", G_CALLBACK(on_next), bar.get());
    g_signal_connect(bar->entry, "next-match", G_CALLBACK(on_next), bar.get());
    g_signal_connect(bar->entry, "previous-match", G_CALLBACK(on_previous), bar.get());
    g_signal_connect(bar->entry, "stop-search", G_CALLBACK(on_stop), bar.get());
    // A connected handler runs before the entry's own key handling, which lets on_entry_key take
    // Shift+Return first.
    g_signal_connect(bar->entry, "key-press-event", G_CALLBACK(on_entry_key), bar.get());
    // The window's state and the bar's own widgets may go in either order when the window is destroyed:
    // each keeps the bar for as long as it can call into it.
    g_object_set_data_full(G_OBJECT(bar->revealer), "shell-find-bar", new std::shared_ptr<FindBar>(bar),
                           [](gpointer data) { delete static_cast<std::shared_ptr<FindBar>*>(data); });
    g_signal_connect_data(
        webkit_web_view_get_find_controller(bar->view), "counted-matches", G_CALLBACK(on_counted),
        new std::shared_ptr<FindBar>(bar),
        [](gpointer data, GClosure*) { delete static_cast<std::shared_ptr<FindBar>*>(data); }, GConnectFlags(0));
    window.find_bar = std::move(bar);
}

// Also serves a bar that is already open: it takes the focus again and repeats the search.
// Searching at once restores the highlights that closing removed, without waiting for the text to
// change.
void open_find_bar(WindowState& window) {
    if (!window.find_bar) return;
    FindBar& bar = *window.find_bar;
    gtk_revealer_set_reveal_child(GTK_REVEALER(bar.revealer), TRUE);
    gtk_widget_grab_focus(bar.entry);  // selects the text, so typing replaces the last search
    search(bar);
}

void find_again(WindowState& window, bool forward) {
    if (!window.find_bar) return;
    FindBar& bar = *window.find_bar;
    // On a closed bar the first request only opens it and searches for the kept text; stepping in
    // the asked direction begins with the next one.
    if (!gtk_revealer_get_reveal_child(GTK_REVEALER(bar.revealer))) {
        open_find_bar(window);
        return;
    }
    step(bar, forward);
}

// The revealer reports its target, not its animation, so a second call while the bar is still
// sliding away already returns false.
bool close_find_bar(WindowState& window) {
    if (!window.find_bar || !gtk_revealer_get_reveal_child(GTK_REVEALER(window.find_bar->revealer))) return false;
    close(*window.find_bar);
    return true;
}

}  // namespace shell::detail
