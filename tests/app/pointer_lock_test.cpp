// Pointer lock in the real window, asked for by real clicks (a gesture the engine requires): the web
// app's documents get it, a frame of another origin inside the web app does not.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app_harness.hpp"
#include "gtk.internal.hpp"
#include "process.hpp"

namespace apptest {
namespace {

// Clicks the middle of the element `id` of the main window's page, through the X server.
void click_element(Driver& d, const std::string& id) {
    auto rect = nlohmann::json::parse(d.eval("(() => { const r = document.getElementById('" + id +
                                             "').getBoundingClientRect(); return [r.x + r.width / 2, r.y + 20]; })()")
                                          .value_or("[0,0]"));
    auto [x, y] = d.on_main([&] {
        auto view = shell::detail::native_web_view(*d.app().get_window("main")->webview());
        GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
        int origin_x = 0, origin_y = 0, view_x = 0, view_y = 0;
        gdk_window_get_origin(gtk_widget_get_window(top), &origin_x, &origin_y);
        gtk_widget_translate_coordinates(GTK_WIDGET(view), top, 0, 0, &view_x, &view_y);
        return std::pair<int, int>(origin_x + view_x + int(rect[0].get<double>()),
                                   origin_y + view_y + int(rect[1].get<double>()));
    });
    auto click = testsupport::run_process(
        {"/usr/bin/xdotool", "mousemove", "--sync", std::to_string(x), std::to_string(y), "click", "1"});
    ASSERT_EQ(click.exit_status, 0) << click.err;
}

TEST(PointerLock, OnlyDocumentsOfTheWebAppOriginLockThePointer) {
    WindowManager window_manager;
    PageServer server;
    run_application([](Driver& d) {
        ASSERT_TRUE(d.wait_for_page());
        ASSERT_TRUE(d.eval("location.href = '/pointer.html'"));
        ASSERT_TRUE(d.wait_for_script("document.readyState === 'complete' && !!window.seen", "true"));
        struct Case {
            const char* element;  // clicked
            const char* who;      // the document that reports
            const char* outcome;
        };
        for (const Case& c :
             {Case{"top", "top", "locked"}, Case{"same", "same", "locked"}, Case{"foreign", "foreign", "refused"}}) {
            SCOPED_TRACE(c.element);
            click_element(d, c.element);
            EXPECT_TRUE(d.wait_for_script(std::string("window.seen['") + c.who + "'] || ''",
                                          std::string("\"") + c.outcome + "\""))
                << d.eval("JSON.stringify(window.seen)").value_or("");
        }
    });
}

}  // namespace
}  // namespace apptest
