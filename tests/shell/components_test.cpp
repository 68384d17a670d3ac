// The shell's core components as a page calls them: each default command answers with the facts
// of the calling window and web view, and refuses bad arguments with a text.
#include <gtest/gtest.h>
#include <glib.h>

#include <filesystem>

#include "bridge_harness.hpp"
#include "shell/core_components.hpp"

namespace bridgetest {
namespace {

using nlohmann::json;

json answered(const json& value) { return {{"ok", true}, {"value", value}}; }
// A refusal carries its text directly as the value, so tests compare the exact wording the page
// receives.
json failed(const std::string& text) { return {{"ok", false}, {"value", text}}; }

TEST(CoreComponents, EveryDefaultCommandHasAHandler) {
    // This gate lets all calls through, so a refusal seen in the test comes from the command
    // itself or its lookup, not from permissions.
    Harness harness([](const shell::Invocation&) { return true; });
    for (const auto& name : shell::core_default_command_names()) {
        // The arguments are an empty object, so commands that need some answer with an error. That
        // still proves a handler exists.
        shell::Invocation call{name, json::object(), {"app://localhost/", "main", "main", 0}};
        json outcome;
        bool settled = false;
        harness.bridge().handle(
            std::move(call), shell::Reply(name, [&](bool, json value) { settled = true, outcome = std::move(value); }),
            std::nullopt);
        // Checked without running the main loop, so a default command has to reply before handle
        // returns. The callback also writes to locals of this loop pass, which a later reply would
        // find gone.
        ASSERT_TRUE(settled) << name;
        // Whatever the answer (a fact, or a text about missing arguments), it is not "not found".
        EXPECT_NE(outcome, json(shell::command_not_found(name))) << name;
    }
}

TEST(CoreComponents, PageSeesTheFactsOfItsWindowAndWebView) {
    // Declared before the harness, so it is destroyed after it and the pages have their server for
    // as long as the web views exist.
    PageServer server;
    Harness harness([](const shell::Invocation&) { return true; });
    // Opened before "main" because the get_all checks below expect the windows in the order they
    // were opened.
    harness.open("other", std::string(web_app) + "/blank.html", "The other window");
    harness.open("main", std::string(web_app) + "/components.html?x=1", "Main window");
    const json r = harness.wait_report("components");

    EXPECT_EQ(r["window|title"], answered("Main window"));
    EXPECT_EQ(r["window|label"], answered("main"));
    EXPECT_EQ(r["window|is_visible"], answered(true));
    EXPECT_EQ(r["window|is_fullscreen"], answered(false));
    EXPECT_EQ(r["window|is_maximized"], answered(false));
    EXPECT_EQ(r["window|is_minimized"], answered(false));
    // Compared with the size the page measured itself rather than with fixed numbers, so the check
    // holds whatever size the window really gets.
    EXPECT_EQ(r["window|inner_size"], answered({{"width", r["page"]["width"]}, {"height", r["page"]["height"]}}));
    EXPECT_EQ(r["window|scale_factor"], answered(r["page"]["ratio"]));
    // Two plain strings in braces become a JSON array, here ["other","main"]. Braces holding only
    // key and value pairs, as in inner_size above, become an object.
    EXPECT_EQ(r["window|get_all"], answered({"other", "main"}));
    EXPECT_EQ(r["otherTitle"], answered("The other window"));
    EXPECT_EQ(r["missingWindow"], failed("window nowhere not found"));
    EXPECT_EQ(r["badLabel"],
              failed("invalid args `label` for command `plugin:window|title`: type must be string, but is number"));

    EXPECT_EQ(r["webview|label"], answered("main"));
    EXPECT_EQ(r["webview|url"], answered("https://localhost:8443/components.html?x=1"));
    EXPECT_EQ(r["webview|get_all"],
              answered({{{"label", "other"}, {"windowLabel", "other"}}, {{"label", "main"}, {"windowLabel", "main"}}}));
    EXPECT_EQ(r["app|name"], answered("Bridge Test"));
    EXPECT_EQ(r["app|version"], answered("1.2.3"));
    EXPECT_EQ(r["app|identifier"], answered("org.example.bridgetest"));
    // This test application has no menu bar.
    EXPECT_EQ(r["menu"], answered(json::array()));
    // Looking up an absent tray icon succeeds with null, whereas removing it is an error, as the
    // next check shows.
    EXPECT_EQ(r["tray"], answered(nullptr));
    EXPECT_EQ(r["trayRemove"], failed("status icon main not found"));
    // The gate allows everything here, so this text means that no handler is registered under the
    // name, not that the call was refused.
    EXPECT_EQ(r["unknownCommand"], failed("Command plugin:window|close not found"));
}

// The window facts follow the window as it changes, whoever made it: hidden, full screen, maximised.
TEST(CoreComponents, WindowFactsFollowTheWindowsState) {
    Harness harness([](const shell::Invocation&) { return true; });
    // A blank page is enough and no server is needed, since the test passes its calls to the
    // bridge from C++.
    WebKitWebView* view = harness.open("main", "about:blank");
    auto* window = GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(view)));
    // Sends one argumentless window command as "main" and returns its reply. It relies on the
    // reply coming before handle returns; without one the outcome stays null, which equals no
    // expected answer.
    auto ask = [&](const std::string& command) {
        const std::string name = "plugin:window|" + command;
        json outcome;
        harness.bridge().handle(shell::Invocation{name, json::object(), {"app://localhost/", "main", "main", 0}},
                                shell::Reply(name,
                                             [&](bool ok, json value) {
                                                 outcome = {{"ok", ok}, {"value", value}};
                                             }),
                                std::nullopt);
        return outcome;
    };
    EXPECT_EQ(ask("is_visible"), answered(true));
    EXPECT_EQ(ask("is_fullscreen"), answered(false));
    EXPECT_EQ(ask("is_maximized"), answered(false));

    // Hidden first so that the state changes below need no round trip through a window manager,
    // which could be late or absent.
    gtk_widget_hide(GTK_WIDGET(window));
    // A hidden window's state is the toolkit's own to set: it takes effect at once.
    gtk_window_fullscreen(window);
    gtk_window_maximize(window);
    EXPECT_EQ(ask("is_visible"), answered(false));
    EXPECT_EQ(ask("is_fullscreen"), answered(true));
    EXPECT_EQ(ask("is_maximized"), answered(true));
    // Only full screen is taken back, which shows that the fact is read afresh and not kept from
    // the earlier question.
    gtk_window_unfullscreen(window);
    EXPECT_EQ(ask("is_fullscreen"), answered(false));
    // No title was passed to open, so this is the harness's default one.
    EXPECT_EQ(ask("title"), answered("Test window"));
}

TEST(CoreComponents, PathArithmeticAndDirectories) {
    PageServer server;
    Harness harness([](const shell::Invocation&) { return true; });
    harness.open("main", std::string(web_app) + "/components.html");
    const json p = harness.wait_report("components")["paths"];

    // Taken from GLib, like the home folder below, so the expected paths fit the account and
    // environment the test runs in.
    const std::string config_dir = g_get_user_config_dir();
    const json expected = {
        {"join", answered("a/c/d.txt")},
        {"joinAbsolute", answered("/b/c")},
        {"dirname", answered("/x/y")},
        {"dirnameRoot", failed("path / has no parent")},
        {"basename", answered("z.txt")},
        {"basenameDir", answered("y")},
        {"extname", answered("gz")},
        {"extnameNone", failed("path README has no extension")},
        {"normalize", answered("a/b")},
        {"isAbsolute", answered(true)},
        {"isRelative", answered(false)},
        {"home", answered(g_get_home_dir())},
        {"appConfig", answered(config_dir + "/org.example.bridgetest/settings.json")},
        {"unknownDirectory", failed("unknown directory attic")},
        {"missingKey", failed("invalid args `path` for command `plugin:path|dirname`: missing required key path")},
        {"bytes", failed("invalid args `path` for command `plugin:path|dirname`: expected a JSON object but the call "
                         "used a bytes payload")},
    };
    // Walks the expected entries, so extra ones in the page's report go unnoticed. The report is
    // const, and reading a key it lacks is not allowed there, so the page must report all names
    // listed above.
    for (const auto& [name, outcome] : expected.items()) EXPECT_EQ(p[name], outcome) << name;
}

TEST(CoreComponents, EventsReachListenersAndImagesLiveUntilClosed) {
    PageServer server;
    Harness harness([](const shell::Invocation&) { return true; });
    harness.open("main", std::string(web_app) + "/components.html");
    const json r = harness.wait_report("components");

    // Stops the test here on failure, because the id read next is needed for the delivered events.
    ASSERT_EQ(r["listened"]["ok"], true);
    // The answer to listening is the listener's id, and each delivered event must carry the same
    // one.
    const json id = r["listened"]["value"];
    // Delivered to this web view for emit and emit_to "main"; not for another target, nor after unlisten.
    EXPECT_EQ(r["delivered"], json({{{"event", "ping"}, {"id", id}, {"payload", {{"n", 1}}}},
                                    {{"event", "ping"}, {"id", id}, {"payload", {{"n", 2}}}}}));
    EXPECT_EQ(r["emit"], answered(nullptr));
    EXPECT_EQ(r["unlisten"], answered(nullptr));
    EXPECT_EQ(r["badEvent"]["ok"], false);

    ASSERT_EQ(r["image"]["ok"], true);
    EXPECT_EQ(r["imageSize"], answered({{"width", 3}, {"height", 2}}));
    EXPECT_EQ(r["close"], answered(nullptr));
    // dump turns the id into the text form used in the error messages.
    const std::string rid = r["image"]["value"].dump();
    EXPECT_EQ(r["sizeAfterClose"], failed("image " + rid + " not found"));
    // After closing, the two commands word the failure differently: asking for the size names an
    // image, closing again names a resource.
    EXPECT_EQ(r["closeAgain"], failed("resource " + rid + " not found"));
    EXPECT_EQ(r["notAnImage"]["ok"], false);
    EXPECT_EQ(
        r["imageFromJson"],
        failed(
            "invalid args `bytes` for command `plugin:image|from_bytes`: expected the image file as a bytes payload"));
}

// What the shell keeps for a document (its listeners, its resources) goes when the document goes:
// when its frame navigates away, and when its frame is removed from the page.
TEST(CoreComponents, ADocumentsListenersAndResourcesGoWithIt) {
    PageServer server;
    Harness harness([](const shell::Invocation&) { return true; });
    // Both rounds share one harness, so the second can find exactly one listener and one resource
    // only if the first ended with none.
    for (const std::string page : {"/holder.html", "/frame_holder.html"}) {
        harness.open(page, std::string(web_app) + page);
        // The counts are read once the page reports that it holds both; earlier they could still
        // be zero.
        harness.wait_report("held");
        EXPECT_EQ(harness.bridge().listener_count(), 1u) << page;
        EXPECT_EQ(harness.bridge().resource_count(), 1u) << page;
        harness.wait_report(page == "/holder.html" ? "arrived" : "removed");
        // The clean-up may finish after the page's report arrives, so the main loop runs until
        // both counts reach zero instead of checking once.
        EXPECT_TRUE(harness.run_until([&] {
            return harness.bridge().listener_count() == 0 && harness.bridge().resource_count() == 0;
        })) << page;
        // Both pages report under "held", so without this the second round could take the first
        // round's report for its own.
        harness.forget_reports();
    }
}

}  // namespace
}  // namespace bridgetest
