// The window's own commands in the real application under a window manager, driven by real key presses:
// Reload, Find and Print, each of which the page may take for itself, and spell-checking as the user
// types.
#include <gtest/gtest.h>

#include <cairo.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "app_harness.hpp"
#include "gtk.find_bar.hpp"
#include "gtk.internal.hpp"
#include "process.hpp"

namespace apptest {
namespace {

const std::string commands_page = std::string(web_app_origin) + "/commands.html";

// Real key presses into the window named `title`, as the X server delivers them from the keyboard (a key
// sent to a window directly would be a synthetic event, which the toolkit does not take as typing).
bool press(const std::string& keys, const std::string& title = "Korvo") {
    return testsupport::run_process({"/usr/bin/xdotool", "search", "--sync", "--onlyvisible", "--name",
                                     "^" + title + "$", "windowactivate", "--sync", "%1"})
                   .exit_status == 0 &&
           testsupport::run_process({"/usr/bin/xdotool", "key", keys}).exit_status == 0;
}

bool type(const std::string& text) {
    return testsupport::run_process({"/usr/bin/xdotool", "type", "--delay", "40", text}).exit_status == 0;
}

// Loads the test page afresh (with the keys the page keeps for itself) and waits for it.
void open_commands_page(Driver& d, const std::string& prevent = "") {
    static int opened = 0;
    std::string address = commands_page + "?load=" + std::to_string(++opened) + "&prevent=";
    for (char c : prevent) address += c == '+' ? std::string("%2B") : std::string(1, c);  // a plus is a space
    d.on_main([&] { (void)d.app().get_window("main")->webview()->navigate(address); });
    ASSERT_TRUE(
        d.wait_for_script("location.href === '" + address + "' && typeof window.loadedAt === 'number'", "true"));
}

shell::detail::WindowState& main_state(Driver& d) {
    return *shell::detail::native(shell::detail::app_state(d.app())->find_window("main"));
}

bool find_bar_open(Driver& d) {
    return d.on_main([&] {
        auto& bar = main_state(d).find_bar;
        return bar && gtk_revealer_get_reveal_child(GTK_REVEALER(bar->revealer)) != 0;
    });
}

// The system's print dialog (its type is registered once the toolkit's print support is in use).
GtkWidget* print_dialog() {
    const GType dialog_type = g_type_from_name("GtkPrintUnixDialog");
    GtkWidget* found = nullptr;
    GList* windows = gtk_window_list_toplevels();
    for (GList* item = windows; item; item = item->next) {
        if (dialog_type && G_TYPE_CHECK_INSTANCE_TYPE(item->data, dialog_type) &&
            gtk_widget_get_visible(GTK_WIDGET(item->data)))
            found = GTK_WIDGET(item->data);
    }
    g_list_free(windows);
    return found;
}

// Each row presses one key on a fresh page, then F5 (Ctrl+R where the page keeps F5), whose reload marks
// the point by which the first key has had all its effects: the page sees every key first and keeps those
// it prevents.
TEST(WindowCommands, ReloadFindAndPrintKeysActUnlessThePageTakesThem) {
    PageServer server;
    WindowManager window_manager;
    struct Row {
        const char* prevent;
        const char* key;
        int reloads;  // by the key itself
        bool find_bar;
        bool print_dialog;
    };
    const Row rows[] = {
        {"", "F5", 1, false, false},           {"", "ctrl+r", 1, false, false},
        {"ctrl+r", "ctrl+r", 0, false, false}, {"f5", "F5", 0, false, false},
        {"ctrl+f", "ctrl+f", 0, false, false}, {"ctrl+p", "ctrl+p", 0, false, false},
        {"", "ctrl+plus", 0, false, false},  // zoom stays off
    };
    run_application([&](Driver& d) {
        ASSERT_TRUE(d.wait_for_page());
        for (const auto& row : rows) {
            SCOPED_TRACE(std::string(row.key) + " with the page preventing `" + row.prevent + "`");
            open_commands_page(d, row.prevent);
            const int loads = std::stoi(d.eval("window.loads").value_or("0"));
            ASSERT_TRUE(press(row.key));
            ASSERT_TRUE(d.wait_for_script("window.loads >= " + std::to_string(loads + row.reloads), "true"));
            ASSERT_TRUE(press(std::string(row.prevent) == "f5" ? "ctrl+r" : "F5"));
            ASSERT_TRUE(d.wait_for_script("window.loads >= " + std::to_string(loads + row.reloads + 1), "true"));
            EXPECT_EQ(d.eval("window.loads").value_or(""), std::to_string(loads + row.reloads + 1));
            EXPECT_EQ(find_bar_open(d), row.find_bar);
            EXPECT_EQ(d.on_main([] { return print_dialog() != nullptr; }), row.print_dialog);
            EXPECT_EQ(d.on_main([&] { return webkit_web_view_get_zoom_level(main_state(d).webview->view); }), 1.0);
        }
        // The menu's Reload is the same command.
        const int loads = std::stoi(d.eval("window.loads").value_or("0"));
        d.on_main([&] { g_action_group_activate_action(G_ACTION_GROUP(main_state(d).window), "reload", nullptr); });
        EXPECT_TRUE(d.wait_for_script("window.loads", std::to_string(loads + 1)));
    });
}

// Ctrl+F opens the bar with the typing in it; Return and Shift+Return step through the matches (each
// selected in the page in turn), the count follows the text, and Escape closes the bar and gives the
// keyboard back to the page.
TEST(WindowCommands, FindBarFindsCountsStepsAndClosesWithEscape) {
    PageServer server;
    WindowManager window_manager;
    run_application([](Driver& d) {
        ASSERT_TRUE(d.wait_for_page());
        open_commands_page(d);
        auto count = [&] {
            return d.on_main([&] { return std::string(gtk_label_get_text(GTK_LABEL(main_state(d).find_bar->count))); });
        };
        // The id of the element holding the page's selection, or null.
        const std::string selection_holder = "window.getSelection().anchorNode?.parentElement?.id ?? null";
        auto current = [&] { return d.eval(selection_holder); };
        auto wait_for_count = [&](const std::string& text) { return d.wait_until([&] { return count() == text; }); };

        ASSERT_TRUE(press("ctrl+f"));
        ASSERT_TRUE(d.wait_until([&] { return find_bar_open(d); }));
        ASSERT_TRUE(d.on_main([&] { return gtk_widget_has_focus(main_state(d).find_bar->entry) != 0; }));
        ASSERT_TRUE(type("apple"));
        EXPECT_TRUE(wait_for_count("3 matches")) << count();
        EXPECT_TRUE(d.wait_for_script(selection_holder, "\"a1\""));

        struct Step {
            const char* key;
            const char* selected;
        };
        const Step steps[] = {{"Return", "a2"},       {"Return", "a3"}, {"Return", "a1"},
                              {"shift+Return", "a3"}, {"ctrl+g", "a1"}, {"ctrl+shift+g", "a3"}};
        for (const auto& step : steps) {
            ASSERT_TRUE(press(step.key));
            EXPECT_TRUE(d.wait_for_script(selection_holder, std::string("\"") + step.selected + "\""))
                << step.key << ": " << current().value_or("");
        }

        ASSERT_TRUE(type("z"));
        EXPECT_TRUE(wait_for_count("No matches")) << count();
        EXPECT_EQ(d.eval("window.keysSeen").value_or(""), "[\"ctrl+f\"]") << "typing in the bar reached the page";

        ASSERT_TRUE(press("Escape"));
        ASSERT_TRUE(d.wait_until([&] { return !find_bar_open(d); }));
        EXPECT_TRUE(d.on_main([&] { return gtk_widget_has_focus(GTK_WIDGET(main_state(d).webview->view)) != 0; }));
        EXPECT_EQ(d.eval("window.keysSeen.includes('escape')").value_or(""), "false");
        // Back in the page, keys are the page's again.
        ASSERT_TRUE(press("x"));
        EXPECT_TRUE(d.wait_for_script("window.keysSeen.includes('x')", "true"));

        // Reopened, the bar keeps the last search, ready to be typed over.
        ASSERT_TRUE(press("ctrl+f"));
        ASSERT_TRUE(d.wait_until([&] { return find_bar_open(d); }));
        ASSERT_TRUE(type("pear"));
        EXPECT_TRUE(wait_for_count("1 match")) << count();
        ASSERT_TRUE(press("Escape"));
        ASSERT_TRUE(d.wait_until([&] { return !find_bar_open(d); }));
    });
}

// Ctrl+P opens the system's print dialog for the page, attached to the window; Escape cancels it.
TEST(WindowCommands, PrintOpensTheSystemPrintDialogOverTheWindow) {
    PageServer server;
    WindowManager window_manager;
    run_application([](Driver& d) {
        ASSERT_TRUE(d.wait_for_page());
        open_commands_page(d);
        ASSERT_TRUE(press("ctrl+p"));
        ASSERT_TRUE(d.wait_until([] { return print_dialog() != nullptr; }));
        d.on_main([&] {
            EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(print_dialog())), main_state(d).window);
            EXPECT_TRUE(gtk_window_get_modal(GTK_WINDOW(print_dialog())));
        });
        ASSERT_TRUE(press("Escape", "Print"));
        EXPECT_TRUE(d.wait_until([] { return print_dialog() == nullptr; }));
        EXPECT_EQ(d.eval("window.keysSeen").value_or(""), "[\"ctrl+p\"]");
    });
}

// Reddish pixels of the page in [left, right) x [top, bottom): where the engine underlines a misspelling.
struct Snapshot {
    cairo_surface_t* surface = nullptr;
    ~Snapshot() {
        if (surface) cairo_surface_destroy(surface);
    }
    int red_pixels(int left, int right, int top, int bottom) const {
        const int stride = cairo_image_surface_get_stride(surface);
        const unsigned char* data = cairo_image_surface_get_data(surface);
        int count = 0;
        for (int y = std::max(0, top); y < std::min(bottom, cairo_image_surface_get_height(surface)); ++y) {
            for (int x = std::max(0, left); x < std::min(right, cairo_image_surface_get_width(surface)); ++x) {
                const auto* pixel = data + y * stride + x * 4;  // B, G, R, A in memory on little-endian
                count += pixel[2] > 160 && pixel[1] < 110 && pixel[0] < 110;
            }
        }
        return count;
    }
};

std::unique_ptr<Snapshot> snapshot(Driver& d) {
    auto done = std::make_shared<std::promise<cairo_surface_t*>>();
    auto future = done->get_future();
    d.on_main([&] {
        webkit_web_view_get_snapshot(
            main_state(d).webview->view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
            [](GObject* view, GAsyncResult* result, gpointer data) {
                auto* promise = static_cast<std::shared_ptr<std::promise<cairo_surface_t*>>*>(data);
                (*promise)->set_value(webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(view), result, nullptr));
                delete promise;
            },
            new std::shared_ptr<std::promise<cairo_surface_t*>>(done));
    });
    auto shot = std::make_unique<Snapshot>();
    shot->surface = future.get();
    return shot;
}

// A misspelling typed into a text field is underlined in red, a correct word beside it is not.
TEST(WindowCommands, TypedMisspellingsAreUnderlined) {
    PageServer server;
    WindowManager window_manager;
    run_application([](Driver& d) {
        ASSERT_TRUE(d.wait_for_page());
        open_commands_page(d);
        ASSERT_TRUE(d.eval("document.getElementById('typing').focus()"));
        ASSERT_TRUE(press("t"));  // activates the window; the field has the focus
        ASSERT_TRUE(type("eh house "));
        ASSERT_TRUE(d.wait_for_script("document.getElementById('typing').value", "\"teh house \""));
        // Where each word is on screen, from the page's own layout of the field's text.
        const auto words = nlohmann::json::parse(
            d.eval("(() => { const t = document.getElementById('typing'); const r = t.getBoundingClientRect();"
                   " const cs = getComputedStyle(t); const w = (n) => { const c = document.createElement('canvas')"
                   ".getContext('2d'); c.font = cs.font; return c.measureText('x'.repeat(n)).width; };"
                   " const left = r.left + parseFloat(cs.paddingLeft) + parseFloat(cs.borderLeftWidth);"
                   " const top = r.top + parseFloat(cs.paddingTop) + parseFloat(cs.borderTopWidth);"
                   " const line = parseFloat(cs.lineHeight) || 24;"
                   " return [left, left + w(3), left + w(4), left + w(9), top, top + line + 4]; })()")
                .value_or("[]"));
        ASSERT_EQ(words.size(), 6u);
        const int top = words[4].get<int>(), bottom = words[5].get<int>();
        bool underlined = false;
        for (int attempt = 0; attempt < 100 && !underlined; ++attempt) {
            auto shot = snapshot(d);
            ASSERT_TRUE(shot->surface);
            underlined = shot->red_pixels(words[0].get<int>(), words[1].get<int>() + 1, top, bottom) > 3;
            if (underlined) {
                EXPECT_EQ(shot->red_pixels(words[2].get<int>(), words[3].get<int>() + 1, top, bottom), 0)
                    << "a correctly spelt word is underlined";
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        }
        EXPECT_TRUE(underlined) << "the misspelling `teh` is not underlined";
    });
}

}  // namespace
}  // namespace apptest
