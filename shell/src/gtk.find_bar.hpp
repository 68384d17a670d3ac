#pragma once
// The find bar's widgets, for the window that holds it and for tests that read it.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace shell::detail {

struct FindBar {
    GtkWidget* revealer = nullptr;  // shows and hides the bar
    GtkWidget* entry = nullptr;
    GtkWidget* count = nullptr;  // "3 matches", "No matches", empty while nothing is searched
    WebKitWebView* view = nullptr;
};

}  // namespace shell::detail
