// The main window of the real application under Xvfb: how it opens, what closing and reopening do,
// and how the process ends.
#include <gtest/gtest.h>

#include "app_harness.hpp"
#include "gtk.internal.hpp"
#include "process.hpp"
#include "silent_port.hpp"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <optional>
#include <thread>
#include <vector>

// POSIX leaves this declaration to the program. It is passed to posix_spawn so that the child gets
// this test's own environment.
extern char** environ;

// Xlib last: its macros (None, Bool, Status) would break the headers above.
#include <gdk/gdkx.h>
#include <X11/Xutil.h>

namespace apptest {
namespace {

using Kind = shell::RunEvent::Kind;

// Null when there is no window labelled main, so comparing the result with a remembered window
// then fails instead of crashing.
GtkWindow* main_gtk_window(shell::App& app) {
    auto window = app.get_window("main");
    return window ? shell::detail::native_window(*window) : nullptr;
}

// A missing window and a failed query both count as not visible. A wait for the window to hide
// would therefore also end if it were destroyed, so tests that care compare the window pointer as
// well.
bool main_visible(shell::App& app) {
    auto window = app.get_window("main");
    return window && window->is_visible().value_or(false);
}

// The entry's sizes are the page's: the web view gets 1280 x 832 (at least 960 x 600) and the window
// is taller by its menu bar.
TEST(MainWindow, OpensCentredWithContentSizeMinimumTitleAndWebAppAddress) {
    PageServer server;
    auto outcome = run_application([](Driver& d) {
        ASSERT_TRUE(d.wait_for_page());
        EXPECT_EQ(d.eval("[window.innerWidth, window.innerHeight]").value_or(""), "[1280,832]");
        d.on_main([&] {
            auto window = d.app().get_window("main");
            ASSERT_TRUE(window);
            EXPECT_EQ(window->title().value_or(""), "Korvo");
            EXPECT_TRUE(window->is_visible().value_or(false));
            EXPECT_EQ(window->webview()->url().value_or(""), std::string(web_app_origin) + "/");

            GtkWindow* gtk_window = shell::detail::native_window(*window);
            GtkAllocation content{};
            gtk_widget_get_allocation(GTK_WIDGET(shell::detail::native_web_view(*window->webview())), &content);
            EXPECT_EQ(content.width, 1280);
            EXPECT_EQ(content.height, 832);
            // The web view's offset from the top of the window is taken as the menu bar's height.
            // A hidden bar gives 0, which the next line rejects.
            const int bar = gtk_application_window_get_show_menubar(GTK_APPLICATION_WINDOW(gtk_window)) ? content.y : 0;
            EXPECT_GT(bar, 0) << "the menu bar sits above the page";
            auto size = window->size();
            ASSERT_TRUE(size);
            EXPECT_EQ(size->width, 1280);
            // The bar is added to the page's height: with a bar of 25 pixels the window would be
            // 1280 x 857.
            EXPECT_EQ(size->height, 832 + bar);

            // Centred on the monitor it opened on (clamped where the screen is smaller).
            GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(gtk_window));
            GdkMonitor* monitor = gdk_display_get_monitor_at_window(gdk_display_get_default(), gdk_window);
            GdkRectangle area;
            gdk_monitor_get_workarea(monitor, &area);
            int x = 0, y = 0;
            gdk_window_get_root_origin(gdk_window, &x, &y);
            // The free space is halved: in a work area 1920 wide the window starts (1920 - 1280) /
            // 2 = 320 from its left edge. An area narrower than the window gives a negative
            // number, which max turns into 0.
            EXPECT_EQ(x, area.x + std::max(0, (area.width - 1280) / 2));
            EXPECT_EQ(y, area.y + std::max(0, (area.height - 832 - bar) / 2));

            // The minimum as the window manager is told it: the page's 960 x 600 and the menu bar.
            XSizeHints hints{};
            // The hints are read back from the X server, not from the toolkit. A size in them
            // counts only if its flag is set, so PMinSize is checked along with the numbers, and
            // the absence of PMaxSize shows that no maximum was given.
            long supplied = 0;
            ASSERT_TRUE(XGetWMNormalHints(gdk_x11_display_get_xdisplay(gdk_display_get_default()),
                                          gdk_x11_window_get_xid(gdk_window), &hints, &supplied));
            EXPECT_TRUE(hints.flags & PMinSize);
            EXPECT_EQ(hints.min_width, 960);
            EXPECT_EQ(hints.min_height, 600 + bar);
            EXPECT_FALSE(hints.flags & PMaxSize);
        });
    });
    EXPECT_EQ(outcome.status, 0);
}

// What the main window's first map found: whether its page had committed a document by then.
struct FirstMap {
    // These are atomic because the signal hooks write them while the test's driver reads them.
    std::atomic<bool> committed{false};
    std::atomic<int> maps{0};
    // Copied from `committed` at the first map alone; a commit that comes later leaves it false.
    std::atomic<bool> committed_at_first_map{false};
};

// The window comes on screen with its page's first document, not as an empty frame ahead of it; a page
// that never comes still gets its window. Watched through every window's map and every view's commit
// from before the application exists, so that nothing happens unseen.
TEST(MainWindow, ComesOnScreenWithItsPageOrWithoutAPageThatNeverComes) {
    // Signals exist once their classes do.
    gpointer window_class = g_type_class_ref(GTK_TYPE_APPLICATION_WINDOW);
    gpointer view_class = g_type_class_ref(WEBKIT_TYPE_WEB_VIEW);
    for (const bool answering : {true, false}) {
        SCOPED_TRACE(answering ? "a server that answers" : "a server that never answers");
        FirstMap seen;
        const guint commit_signal = g_signal_lookup("load-changed", WEBKIT_TYPE_WEB_VIEW);
        // An emission hook belongs to the signal and not to one object, which is why it can be set
        // before any web view exists.
        const gulong commit_hook = g_signal_add_emission_hook(
            commit_signal, 0,
            [](GSignalInvocationHint*, guint, const GValue* values, gpointer data) -> gboolean {
                // values[0] is the view that emits the signal and values[1] the load event. Of the
                // stages of a load, only the commit counts here.
                if (g_value_get_enum(&values[1]) == WEBKIT_LOAD_COMMITTED)
                    static_cast<FirstMap*>(data)->committed = true;
                // Returning FALSE would drop the hook after this one emission, and the first load
                // event need not be the commit.
                return TRUE;
            },
            &seen, nullptr);
        const guint map_signal = g_signal_lookup("map", GTK_TYPE_WIDGET);
        const gulong map_hook = g_signal_add_emission_hook(
            map_signal, 0,
            [](GSignalInvocationHint*, guint, const GValue* values, gpointer data) -> gboolean {
                auto* first = static_cast<FirstMap*>(data);
                // Every widget emits map, so the type check comes first and keeps menus and
                // buttons out of the count. maps++ yields the old value, so the copy is made only
                // for the first application window, when that value is 0.
                if (GTK_IS_APPLICATION_WINDOW(g_value_get_object(&values[0])) && first->maps++ == 0)
                    first->committed_at_first_map = first->committed.load();
                return TRUE;
            },
            &seen, nullptr);
        // Only one of the two is built in each round, before the application starts. Both end with
        // the round, which frees the port for the next.
        std::optional<PageServer> server;
        std::optional<SilentPort> silent;
        if (answering)
            server.emplace();
        else
            silent.emplace();
        run_application([&](Driver& d) {
            ASSERT_TRUE(d.wait_until([&] { return seen.maps > 0; })) << "the window never came on screen";
            // With the answering server the first map must come after a commit; with the silent
            // one no commit can have come before it.
            EXPECT_EQ(seen.committed_at_first_map, answering);
            if (answering) {
                EXPECT_TRUE(d.wait_for_page());
            } else {
                d.on_main([&] {
                    auto window = d.app().get_window("main");
                    ASSERT_TRUE(window);
                    EXPECT_TRUE(window->is_visible().value_or(false));
                    // Still loading means that the window did not wait for the load to end or
                    // fail.
                    EXPECT_TRUE(webkit_web_view_is_loading(shell::detail::native_web_view(*window->webview())))
                        << "the window came before the page";
                });
            }
        });
        // The hooks hold the address of `seen`, which dies at the end of this round, so they must
        // be gone before then.
        g_signal_remove_emission_hook(map_signal, map_hook);
        g_signal_remove_emission_hook(commit_signal, commit_hook);
    }
    g_type_class_unref(view_class);
    g_type_class_unref(window_class);
}

// The six menus in their order, with nothing empty or dead: every item names an action that exists and
// is enabled, and the page-first commands show their keys.
TEST(MainWindow, StandardMenuBarHasSixMenusInOrderAndEveryItemWorks) {
    PageServer server;
    run_application([](Driver& d) {
        ASSERT_TRUE(d.wait_for_page());
        struct Item {
            std::string label, action, accel;
        };
        // The menus are copied into plain strings on the main thread, so the comparisons that
        // follow need no menu model.
        auto menus = d.on_main([&] {
            std::vector<std::vector<Item>> found;
            GMenuModel* bar = gtk_application_get_menubar(shell::detail::app_state(d.app())->application);
            // An attribute that is missing leaves the pointer null and becomes an empty string;
            // that is how an item without a key is recognised later.
            auto text = [](GMenuModel* model, int index, const char* attribute) {
                char* value = nullptr;
                g_menu_model_get_item_attribute(model, index, attribute, "s", &value);
                std::string copy = value ? value : "";
                g_free(value);
                return copy;
            };
            // Without a menu bar the loop does not run, and the test then fails on the number of
            // menus instead of using a null model.
            for (int i = 0; bar && i < g_menu_model_get_n_items(bar); ++i) {
                // Entry 0 is the menu's own title, so the check of the actions starts at 1.
                std::vector<Item> entries{{text(bar, i, G_MENU_ATTRIBUTE_LABEL), "", ""}};
                GMenuModel* menu = g_menu_model_get_item_link(bar, i, G_MENU_LINK_SUBMENU);
                for (int s = 0; menu && s < g_menu_model_get_n_items(menu); ++s) {
                    GMenuModel* section = g_menu_model_get_item_link(menu, s, G_MENU_LINK_SECTION);
                    // The dash marks the border between two sections: File's two sections read
                    // "Print…", "-", "Close Window". An empty section would leave a dash at an end
                    // or two in a row, and the comparison below would fail.
                    if (s > 0) entries.push_back({"-", "", ""});
                    for (int k = 0; section && k < g_menu_model_get_n_items(section); ++k) {
                        EXPECT_EQ(g_menu_model_get_item_link(section, k, G_MENU_LINK_SUBMENU), nullptr)
                            << "no submenus inside the menus";
                        entries.push_back({text(section, k, G_MENU_ATTRIBUTE_LABEL),
                                           text(section, k, G_MENU_ATTRIBUTE_ACTION), text(section, k, "accel")});
                    }
                    // The link lookup hands over a reference, so each section and menu is released
                    // once it has been read.
                    if (section) g_object_unref(section);
                }
                if (menu) g_object_unref(menu);
                found.push_back(entries);
            }
            return found;
        });
        using V = std::vector<std::string>;
        std::vector<V> labels;
        for (const auto& menu : menus) {
            labels.emplace_back();
            for (const auto& item : menu) labels.back().push_back(item.label);
        }
        // This has to stop the test, because the lines after it index up to 5.
        ASSERT_EQ(labels.size(), 6u);
        EXPECT_EQ(labels[0], (V{"Korvo", "About Korvo", "-", "Hide Korvo", "-", "Quit Korvo"}));
        EXPECT_EQ(labels[1], (V{"File", "Print…", "-", "Close Window"}));
        EXPECT_EQ(labels[2], (V{"Edit", "Undo", "Redo", "-", "Cut", "Copy", "Paste", "Select All"}));
        EXPECT_EQ(labels[3], (V{"View", "Reload", "Find…", "-", "Toggle Full Screen"}));
        EXPECT_EQ(labels[4], (V{"Window", "Minimize", "Maximize", "-", "Close Window"}));
        EXPECT_EQ(labels[5], (V{"Help", "Keyboard Shortcuts"}));

        d.on_main([&] {
            GActionGroup* app_actions = G_ACTION_GROUP(shell::detail::app_state(d.app())->application);
            GActionGroup* window_actions = G_ACTION_GROUP(main_gtk_window(d.app()));
            for (const auto& menu : menus) {
                for (size_t i = 1; i < menu.size(); ++i) {
                    const Item& item = menu[i];
                    if (item.label == "-") continue;
                    const bool app_action = item.action.starts_with("app.");
                    // An item without an action has an empty string here and fails too, so a dead
                    // item cannot slip through.
                    ASSERT_TRUE(app_action || item.action.starts_with("win.")) << item.label;
                    GActionGroup* group = app_action ? app_actions : window_actions;
                    // Both prefixes are four characters long, so "app.quit" becomes "quit", looked
                    // up in the application's group, and "win.close" would become "close", looked
                    // up in the window's.
                    const std::string name = item.action.substr(4);
                    EXPECT_TRUE(g_action_group_has_action(group, name.c_str())) << item.label;
                    EXPECT_TRUE(g_action_group_get_action_enabled(group, name.c_str())) << item.label;
                }
            }
        });
        std::map<std::string, std::string> shown_keys;
        for (const auto& menu : menus)
            for (const auto& item : menu)
                if (!item.accel.empty()) shown_keys[item.label] = item.accel;
        // The whole map is compared, so a key shown on any other item fails the test as well.
        EXPECT_EQ(shown_keys, (std::map<std::string, std::string>{
                                  {"Reload", "<Primary>r"}, {"Find…", "<Primary>f"}, {"Print…", "<Primary>p"}}));

        // Help's item opens the list of keys over the window.
        d.on_main([&] {
            g_action_group_activate_action(G_ACTION_GROUP(shell::detail::app_state(d.app())->application), "shortcuts",
                                           nullptr);
        });
        EXPECT_TRUE(d.wait_until([&] {
            bool shown = false;
            GList* windows = gtk_window_list_toplevels();
            for (GList* item = windows; item; item = item->next) {
                // The type is tested first, so the later conditions apply to shortcuts windows
                // only. The window must be visible and attached to the main window.
                shown |= GTK_IS_SHORTCUTS_WINDOW(item->data) && gtk_widget_get_visible(GTK_WIDGET(item->data)) &&
                         gtk_window_get_transient_for(GTK_WINDOW(item->data)) == main_gtk_window(d.app());
            }
            // Frees the list alone; the windows in it belong to the toolkit.
            g_list_free(windows);
            return shown;
        }));
    });
}

// Closing outside full screen hides the same window with its page; a second start shows it again; a
// second start while it is visible changes nothing.
TEST(MainWindow, CloseHidesAndReopenShowsTheSamePage) {
    PageServer server;
    auto outcome = run_application([](Driver& d) {
        ASSERT_TRUE(d.wait_for_page());
        // The marker lives in the page's script state, so a reload would lose it. Together with
        // the load time it shows that the page is still the same one.
        ASSERT_TRUE(d.eval("window.marker = 'kept'; window.loadedAt"));
        const std::string loaded_at = d.eval("window.loadedAt").value_or("");
        GtkWindow* original = d.on_main([&] { return main_gtk_window(d.app()); });

        d.on_main([&] { gtk_window_close(main_gtk_window(d.app())); });  // the close button's request
        ASSERT_TRUE(d.wait_until([&] { return !main_visible(d.app()); }));
        d.on_main([&] {
            // The wait above would also end for a destroyed window; the same pointer and a count
            // of one show that it was only hidden.
            EXPECT_EQ(main_gtk_window(d.app()), original);
            EXPECT_EQ(d.app().windows().size(), 1u);
        });
        EXPECT_EQ(d.eval("window.marker").value_or(""), "\"kept\"");

        EXPECT_EQ(start_second_instance(), 0);
        ASSERT_TRUE(d.wait_until([&] { return main_visible(d.app()); }));
        EXPECT_EQ(d.on_main([&] { return main_gtk_window(d.app()); }), original);
        EXPECT_EQ(d.eval("window.marker").value_or(""), "\"kept\"");
        EXPECT_EQ(d.eval("window.loadedAt").value_or(""), loaded_at);

        // Reopen while visible.
        EXPECT_EQ(start_second_instance(), 0);
        // The window is visible before and after, so there is no change to wait for. Waiting for
        // the second reopen event makes sure that it was handled before the state is checked.
        ASSERT_TRUE(d.wait_until([&] { return d.count(Kind::reopen) == 2; }));
        d.on_main([&] {
            EXPECT_EQ(d.app().windows().size(), 1u);
            EXPECT_EQ(main_gtk_window(d.app()), original);
            EXPECT_TRUE(main_visible(d.app()));
        });
        EXPECT_EQ(d.eval("window.loadedAt").value_or(""), loaded_at);
        std::vector<bool> visible_at_reopen;
        for (const auto& event : d.run_events()) {
            if (event.kind == Kind::reopen) visible_at_reopen.push_back(event.has_visible_windows);
        }
        // The first reopen found the window hidden and the second found it visible. The comparison
        // also fixes the number of reopens at two.
        EXPECT_EQ(visible_at_reopen, (std::vector<bool>{false, true}));
    });
    EXPECT_EQ(outcome.status, 0);
}

// Closing in full screen destroys the window; the exit request without a code that follows is refused
// and a hidden window with a fresh page takes its place, which a reopen shows.
TEST(MainWindow, CloseInFullScreenRebuildsHiddenWithAFreshPage) {
    PageServer server;
    WindowManager window_manager;
    auto outcome = run_application([](Driver& d) {
        ASSERT_TRUE(d.wait_for_page());
        ASSERT_TRUE(d.eval("window.marker = 'old page'"));
        GtkWindow* original = d.on_main([&] { return main_gtk_window(d.app()); });
        d.on_main([&] { (void)d.app().get_window("main")->set_fullscreen(true); });
        // Full screen takes effect some time after the request. Closing before that would take the
        // other path, which hides the window.
        ASSERT_TRUE(d.wait_until([&] { return d.app().get_window("main")->is_fullscreen().value_or(false); }))
            << "the display server did not make the window full screen";

        d.on_main([&] { gtk_window_close(main_gtk_window(d.app())); });
        ASSERT_TRUE(d.wait_until([&] { return d.count(Kind::exit_requested) == 1; }));
        auto events = d.run_events();
        // Points into `events`, so that local copy must live as long as the pointer is read.
        const SeenRunEvent* request = nullptr;
        for (const auto& event : events)
            if (event.kind == Kind::exit_requested) request = &event;
        ASSERT_TRUE(request);
        // The missing code tells this request from one made by exit(7), which must go through.
        // `prevented` shows that the application refused it.
        EXPECT_FALSE(request->exit_code.has_value());
        EXPECT_TRUE(request->prevented);

        // The window count alone could not tell a rebuilt window from a kept one, so the pointer
        // must differ too.
        d.on_main([&] {
            ASSERT_EQ(d.app().windows().size(), 1u);
            EXPECT_NE(main_gtk_window(d.app()), original);
            EXPECT_FALSE(main_visible(d.app()));
        });
        ASSERT_TRUE(d.wait_for_page());
        // The new page is loaded while its window is hidden, and the lost marker shows that it is
        // a new document.
        EXPECT_EQ(d.eval("typeof window.marker").value_or(""), "\"undefined\"");
        // Checked after the page has loaded, because the arrival of a page must not bring this
        // window on screen.
        EXPECT_FALSE(d.on_main([&] { return main_visible(d.app()); }));

        EXPECT_EQ(start_second_instance(), 0);
        ASSERT_TRUE(d.wait_until([&] { return main_visible(d.app()); }));
    });
    EXPECT_EQ(outcome.status, 0);
}

// A minimised window counts as not visible: a second start restores it, with its page, and focuses it.
TEST(MainWindow, ReopenRestoresAMinimisedWindow) {
    PageServer server;
    WindowManager window_manager;
    auto outcome = run_application([](Driver& d) {
        ASSERT_TRUE(d.wait_for_page());
        ASSERT_TRUE(d.eval("window.marker = 'kept'"));
        d.on_main([&] { (void)d.app().get_window("main")->minimize(); });
        ASSERT_TRUE(d.wait_until([&] { return d.app().get_window("main")->is_minimized().value_or(false); }))
            << "the window manager did not minimise the window";

        EXPECT_EQ(start_second_instance(), 0);
        ASSERT_TRUE(d.wait_until([&] {
            auto window = d.app().get_window("main");
            // The defaults are chosen so that a failed query keeps the wait going: unknown counts
            // as still minimised and as not focused.
            return !window->is_minimized().value_or(true) && window->is_focused().value_or(false);
        }));
        EXPECT_EQ(d.eval("window.marker").value_or(""), "\"kept\"");
        auto events = d.run_events();
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(d.count(Kind::reopen), 1u);
    });
    EXPECT_EQ(outcome.status, 0);
}

// Quit goes through the terminate path: no exit request, only the final exit event, status 0.
TEST(Exit, QuitEndsTheApplicationWithoutAnExitRequest) {
    PageServer server;
    auto outcome = run_application([](Driver& d) {
        ASSERT_TRUE(d.wait_for_page());
        d.on_main([&] { gtk_window_close(main_gtk_window(d.app())); });  // hidden, so hooks are in play
        ASSERT_TRUE(d.wait_until([&] { return !main_visible(d.app()); }));
        d.on_main([&] {
            // Activates the application's action by name, just as the menu item "Quit Korvo"
            // would.
            g_action_group_activate_action(G_ACTION_GROUP(shell::detail::app_state(d.app())->application), "quit",
                                           nullptr);
        });
    });
    EXPECT_EQ(outcome.status, 0);
    // The events are read from the outcome because the application has ended by now.
    for (const auto& event : outcome.run_events) EXPECT_NE(event.kind, Kind::exit_requested);
    ASSERT_FALSE(outcome.run_events.empty());
    EXPECT_EQ(outcome.run_events.back().kind, Kind::exit);
}

// The real process: Close Window only hides (the hooks keep it running), Quit ends it with status 0.
// Both items are activated as the menu activates them, through the application's exported actions.
TEST(Exit, QuitFromTheMenuEndsTheRunningProcess) {
    PageServer server;
    // Kept in a local string because argv needs a writable pointer that stays valid during the
    // spawn.
    std::string path = bundled_executable();
    char* argv[] = {path.data(), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, environ), 0);
    // Activate takes the action's name, a list of parameters and a dictionary of platform data;
    // the last two are empty here. The exit status tells whether the call succeeded.
    auto activate = [](const std::string& object, const std::string& action) {
        return testsupport::run_process({"/usr/bin/gdbus", "call", "--session", "--dest", "com.vantrelosium.korvo.mac",
                                         "--object-path", object, "--method", "org.gtk.Actions.Activate", action, "[]",
                                         "{}"});
    };
    // The application's id with slashes for dots, followed by the number of the window, here the
    // first.
    const std::string window_object = "/com/vantrelosium/korvo/mac/window/1";
    bool window_ready = false;
    // Until the process has exported its window the call fails, so it is repeated: up to 400 times
    // with pauses of 50 ms, which makes 20 seconds of pauses. Finding 'close' in the list shows
    // that the action used next exists.
    for (int attempt = 0; attempt < 400 && !window_ready; ++attempt) {
        auto described =
            testsupport::run_process({"/usr/bin/gdbus", "call", "--session", "--dest", "com.vantrelosium.korvo.mac",
                                      "--object-path", window_object, "--method", "org.gtk.Actions.List"});
        window_ready = described.exit_status == 0 && described.out.find("'close'") != std::string::npos;
        if (!window_ready) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(window_ready);

    EXPECT_EQ(activate(window_object, "close").exit_status, 0);
    // Gives a process that wrongly ends on Close Window the time to do so before it is looked at.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    int status = 0;
    // With WNOHANG, 0 means that the child is still running; its pid would mean that it has ended.
    EXPECT_EQ(waitpid(pid, &status, WNOHANG), 0) << "Close Window ended the process";

    EXPECT_EQ(activate("/com/vantrelosium/korvo/mac", "quit").exit_status, 0);
    // This call blocks until the process ends and collects its status, which is valid only if the
    // pid is returned.
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status));
    // Meaningful only after a normal exit, hence the WIFEXITED check before it.
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// The counterpart of the refused request in the full-screen test: a request that carries a code is
// not prevented, and its code becomes the status of the run.
TEST(Exit, AnExitRequestWithACodeGoesThrough) {
    PageServer server;
    auto outcome = run_application([](Driver& d) {
        ASSERT_TRUE(d.wait_for_page());
        d.app().exit(7);
    });
    EXPECT_EQ(outcome.status, 7);
    // Guards the index below, which reads the last event but one: the request must come directly
    // before the final exit event.
    ASSERT_GE(outcome.run_events.size(), 2u);
    const auto& request = outcome.run_events[outcome.run_events.size() - 2];
    EXPECT_EQ(request.kind, Kind::exit_requested);
    EXPECT_EQ(request.exit_code, 7);
    EXPECT_FALSE(request.prevented);
    EXPECT_EQ(outcome.run_events.back().kind, Kind::exit);
}

}  // namespace
}  // namespace apptest
