/*
 * Clicks an element of the main window's page with the real pointer. A script gives the element's
 * place in the page, the main thread turns it into screen coordinates, and xdotool moves there and
 * clicks.
 */
#include "page_pointer.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <utility>

#include "gtk.internal.hpp"
#include "process.hpp"

namespace apptest {

// `from_top` is pasted into the script as an expression and may use `r`, the element's rectangle.
void click_element(Driver& d, const std::string& id, const std::string& from_top) {
    auto rect = nlohmann::json::parse(d.eval("(() => { const r = document.getElementById('" + id +
                                             "').getBoundingClientRect(); return [r.x + r.width / 2, r.y + " +
                                             from_top + "]; })()")
                                          .value_or("[0,0]"));
    auto [x, y] = d.on_main([&] {
        auto view = shell::detail::native_web_view(*d.app().get_window("main")->webview());
        GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
        int origin_x = 0, origin_y = 0, view_x = 0, view_y = 0;
        gdk_window_get_origin(gtk_widget_get_window(top), &origin_x, &origin_y);
        gtk_widget_translate_coordinates(GTK_WIDGET(view), top, 0, 0, &view_x, &view_y);
        // Window origin, view offset and page position add up: 100 + 10 + 20.5 gives 130, the
        // fraction being cut off.
        return std::pair<int, int>(origin_x + view_x + int(rect[0].get<double>()),
                                   origin_y + view_y + int(rect[1].get<double>()));
    });
    auto click = testsupport::run_process(
        {"/usr/bin/xdotool", "mousemove", "--sync", std::to_string(x), std::to_string(y), "click", "1"});
    ASSERT_EQ(click.exit_status, 0) << click.err;
}

}  // namespace apptest
