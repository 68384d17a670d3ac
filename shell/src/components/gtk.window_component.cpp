// "window": facts about the calling window, or the one named by an optional "label".
#include <gtk/gtk.h>

#include <set>

#include "wkg.core_components.hpp"

namespace shell::detail {
namespace {

// The window pointer is borrowed: no reference is taken, so a Target is for use within the call
// that looked it up and not for keeping.
struct Target {
    std::string label;
    GtkWindow* window;
};

// Finds a window through the web views inside it: the first view with the wanted label that sits
// in a GtkWindow decides. Without a "label" argument the caller's own window is meant.
common::result<Target> target_window(GtkBridge& bridge, const Invocation& call) {
    auto named = optional_arg<std::string>(call, "label");
    if (!named) return common::fail(named.error());
    const std::string label = named->value_or(call.origin.window_label);
    for (const auto& view : bridge.views()) {
        if (view.window_label != label) continue;
        GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view.view));
        // For a widget that is not placed in a window, GTK returns the topmost widget it can
        // reach, which may be the view itself. The type check skips such a view, and the search
        // goes on to the next one with the same label.
        if (top && GTK_IS_WINDOW(top)) return Target{label, GTK_WINDOW(top)};
    }
    return common::fail("window " + label + " not found");
}

bool has_state(GtkWindow* window, GdkWindowState flag) {
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
    // A window that is not yet realized has no GdkWindow, and each flag then reads as false.
    return gdk && (gdk_window_get_state(gdk) & flag) != 0;
}

using Fact = nlohmann::json (*)(const Target&);

// The window is looked up anew on each call, so a handler holds no window between calls. It does
// hold the bridge by reference, so the bridge must outlive it.
CommandHandler fact(GtkBridge& bridge, Fact read) {
    return [&bridge, read](Invocation& call, Reply& reply) {
        auto target = target_window(bridge, call);
        if (!target) return reply.reject(target.error());
        reply.resolve(read(*target));
    };
}

}  // namespace

Component window_component(GtkBridge& bridge) {
    Component c{"window", {}};
    c.commands["title"] = fact(bridge, [](const Target& t) -> nlohmann::json {
        const char* title = gtk_window_get_title(t.window);
        // GTK returns null for a window without a title; the page gets an empty string.
        return title ? title : "";
    });
    c.commands["label"] = fact(bridge, [](const Target& t) -> nlohmann::json { return t.label; });
    c.commands["is_visible"] = fact(bridge, [](const Target& t) -> nlohmann::json {
        // The iconified flag is not consulted, so being minimized does not by itself make a window
        // count as hidden.
        return gtk_widget_get_visible(GTK_WIDGET(t.window)) && !has_state(t.window, GDK_WINDOW_STATE_WITHDRAWN);
    });
    c.commands["is_fullscreen"] = fact(
        bridge, [](const Target& t) -> nlohmann::json { return has_state(t.window, GDK_WINDOW_STATE_FULLSCREEN); });
    c.commands["is_maximized"] =
        fact(bridge, [](const Target& t) -> nlohmann::json { return has_state(t.window, GDK_WINDOW_STATE_MAXIMIZED); });
    c.commands["is_minimized"] =
        fact(bridge, [](const Target& t) -> nlohmann::json { return has_state(t.window, GDK_WINDOW_STATE_ICONIFIED); });
    // The content area in physical pixels, like a page's innerWidth times devicePixelRatio.
    c.commands["inner_size"] = fact(bridge, [](const Target& t) -> nlohmann::json {
        int width = 0, height = 0;
        gtk_window_get_size(t.window, &width, &height);
        // GTK sizes are in logical pixels and its scale factor is a whole number: 800 by 600 at
        // factor 2 is reported as 1600 by 1200.
        const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(t.window));
        return {{"width", width * scale}, {"height", height * scale}};
    });
    c.commands["scale_factor"] = fact(
        bridge, [](const Target& t) -> nlohmann::json { return gtk_widget_get_scale_factor(GTK_WIDGET(t.window)); });
    c.commands["get_all"] = [&bridge](Invocation&, Reply& reply) {
        nlohmann::json labels = nlohmann::json::array();
        std::set<std::string> seen;
        for (const auto& view : bridge.views()) {
            // Several views may share a window. insert reports true only for a label not met
            // before, so each label is listed once, in the order of the views.
            if (seen.insert(view.window_label).second) labels.push_back(view.window_label);
        }
        reply.resolve(std::move(labels));
    };
    return c;
}

}  // namespace shell::detail
