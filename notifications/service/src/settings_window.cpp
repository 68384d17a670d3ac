/*
 * Builds a small GTK window whose switch mirrors the stored notification permission and writes the
 * user's choice back. run_settings_window checks the address, lays out the widgets, reads the
 * permission once through show_permission, connects on_switched and then stays in the GTK main
 * loop until the window is destroyed. One Window record carries the bundle identifier, the state
 * file path and the two changing widgets between these functions.
 */
#include "settings_window.hpp"

#include <gtk/gtk.h>

#include <cstdio>
#include <memory>
#include <optional>

#include "korvo/notifications/dbus.centre.hpp"
#include "korvo/notifications/dbus.settings.hpp"
#include "platform/bundle.hpp"

namespace korvo::notification_center {
namespace {

namespace fs = std::filesystem;

// Handed to the signal handler as a raw pointer, so it must outlive the main loop. The widget
// pointers are borrowed: the GTK window tree owns both widgets.
struct Window {
    std::string bundle_identifier;
    fs::path state_file;
    GtkWidget* toggle = nullptr;
    GtkWidget* message = nullptr;
    bool updating = false;  // the switch is being set from the permission, not by the user
};

void show_message(Window& window, const std::string& text) {
    gtk_label_set_text(GTK_LABEL(window.message), text.c_str());
    gtk_widget_set_visible(window.message, !text.empty());
}

// A failed read leaves the switch off and shows the error; a successful one clears the message,
// which also hides its label.
void show_permission(Window& window) {
    common::result<platform::AuthorizationStatus> status =
        platform::read_authorization(window.bundle_identifier, window.state_file);
    window.updating = true;
    gtk_switch_set_active(GTK_SWITCH(window.toggle), status && platform::is_granted(*status));
    window.updating = false;
    show_message(window, status ? "" : status.error().text);
}

gboolean on_switched(GtkSwitch* toggle, gboolean on, gpointer data) {
    auto* window = static_cast<Window*>(data);
    // FALSE lets GTK's default handler bring the switch's state in line with its position; no
    // permission is written.
    if (window->updating) return FALSE;
    common::result<void> changed = platform::change_authorization(
        window->bundle_identifier, on ? platform::authorization_authorized : platform::authorization_denied,
        window->state_file);
    if (!changed) {
        show_message(*window, changed.error().text);
        return TRUE;  // the switch stays where the permission is
    }
    show_message(*window, "");
    // Returning TRUE stops GTK's default handler, so the new state has to be set here, once the
    // change has succeeded.
    gtk_switch_set_state(toggle, on);
    return TRUE;
}

// The app's icon from its bundle when this program belongs to that bundle; a generic one otherwise.
GtkWidget* app_icon(const std::optional<platform::Bundle>& bundle, bool own_bundle) {
    if (bundle && own_bundle) {
        for (const char* name : {"icon.png", "icon.icns"}) {
            const fs::path file = bundle->path / "Contents" / "Resources" / name;
            // A file that is missing or cannot be decoded gives null, and the next name is tried.
            // The picture is scaled to fit 48 by 48 pixels with its proportions kept.
            if (GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file_at_size(file.c_str(), 48, 48, nullptr)) {
                GtkWidget* image = gtk_image_new_from_pixbuf(pixbuf);
                g_object_unref(pixbuf);
                return image;
            }
        }
    }
    return gtk_image_new_from_icon_name("preferences-system-notifications", GTK_ICON_SIZE_DIALOG);
}

}  // namespace

std::string settings_window_title(const std::string& app_name) { return app_name + " — Notifications"; }

int run_settings_window(const std::string& address) {
    std::optional<std::string> identifier = platform::settings_address_identifier(address);
    if (!identifier) {
        std::fprintf(stderr, "not a notification settings address: %s\n", address.c_str());
        return 2;
    }
    // gtk_init ends the program when no display can be opened; a wrong address is answered with 2
    // before that can happen.
    gtk_init(nullptr, nullptr);
    const std::optional<platform::Bundle> bundle = platform::running_bundle();
    // Both sides are optionals and identifier holds a value here, so a bundle without an
    // identifier never matches.
    const bool own_bundle = bundle && bundle->identifier == identifier;
    const std::string app_name = own_bundle && bundle->name ? *bundle->name : *identifier;

    auto window = std::make_unique<Window>();
    window->bundle_identifier = *identifier;
    window->state_file = platform::default_notification_state_file();

    GtkWidget* top = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(top), settings_window_title(app_name).c_str());
    gtk_window_set_default_size(GTK_WINDOW(top), 420, -1);
    gtk_container_set_border_width(GTK_CONTAINER(top), 18);
    g_signal_connect(top, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

    GtkWidget* rows = gtk_box_new(GTK_ORIENTATION_VERTICAL, 18);
    GtkWidget* heading = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
    gtk_box_pack_start(GTK_BOX(heading), app_icon(bundle, own_bundle), FALSE, FALSE, 0);
    GtkWidget* name = gtk_label_new(nullptr);
    // Escaping keeps an ampersand or angle bracket in the app's name from being read as markup.
    gchar* markup = g_markup_printf_escaped("<b>%s</b>", app_name.c_str());
    gtk_label_set_markup(GTK_LABEL(name), markup);
    g_free(markup);
    gtk_box_pack_start(GTK_BOX(heading), name, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(rows), heading, FALSE, FALSE, 0);

    GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
    GtkWidget* label = gtk_label_new_with_mnemonic("_Allow notifications");
    gtk_widget_set_halign(label, GTK_ALIGN_START);
    gtk_box_pack_start(GTK_BOX(row), label, TRUE, TRUE, 0);
    window->toggle = gtk_switch_new();
    gtk_label_set_mnemonic_widget(GTK_LABEL(label), window->toggle);
    gtk_box_pack_end(GTK_BOX(row), window->toggle, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(rows), row, FALSE, FALSE, 0);

    window->message = gtk_label_new(nullptr);
    gtk_label_set_line_wrap(GTK_LABEL(window->message), TRUE);
    gtk_box_pack_start(GTK_BOX(rows), window->message, FALSE, FALSE, 0);
    gtk_container_add(GTK_CONTAINER(top), rows);

    gtk_widget_show_all(top);
    // Must follow gtk_widget_show_all, which would make an empty message label visible again, and
    // precede the signal connection, so that setting the switch for the first time cannot write a
    // permission.
    show_permission(*window);
    g_signal_connect(window->toggle, "state-set", G_CALLBACK(on_switched), window.get());
    gtk_widget_grab_focus(window->toggle);
    gtk_window_present(GTK_WINDOW(top));
    gtk_main();
    return 0;
}

}  // namespace korvo::notification_center
