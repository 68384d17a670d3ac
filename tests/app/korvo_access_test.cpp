// Korvo's command surface as pages in its real application see it: which pages in which windows may
// call what, and the decoding failures of the two commands with arguments, one table each. The calls
// are made by scripts in the pages; the driver only starts them and reads what they got.
#include <gtest/gtest.h>

#include <cstdio>
#include <future>
#include <thread>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app_harness.hpp"
#include "bridge_harness.hpp"
#include "config/acl.hpp"
#include "korvo/dispatcher.hpp"
#include "shell/window.hpp"

namespace {

using nlohmann::json;

// Both commands with arguments, and the clearing one, settle with this text once a call has passed
// the access check and its arguments have decoded. Seeing it in a table therefore proves the call
// got through, while a refusal or a decoding error proves it stopped earlier.
const std::string unavailable = "Notifications need Korvo to be running as an installed app.";
// An unknown name and a forbidden command get the same words, so a page cannot tell from the reply
// whether a command exists.
json refused(const std::string& command) {
    return {{"ok", false}, {"value", "Command " + command + " not allowed by ACL"}};
}
json failed(const std::string& text) { return {{"ok", false}, {"value", text}}; }

// Fills all five fields. The time has a fractional part on purpose: it decodes only if the field
// is read as floating point.
const json valid_reminder = {{"id", "r1"},
                             {"title", "Stand-up"},
                             {"body", "Room 4"},
                             {"fireAt", 4102444800000.5},
                             {"href", "https://localhost:8443/today"}};

struct Call {
    std::string command;
    json args;  // {"__bytes": [...]} sends an ArrayBuffer
    // Compared whole with what the page recorded: "ok" says whether the promise resolved, "value"
    // holds its result or what it was rejected with.
    json expected;
};

// Starts the script on the main thread but waits on the calling one, outside on_main, so the main
// loop stays free to run it. Success gives the script's value as JSON text: a string comes back
// with its quotes, and null as the four letters.
common::result<std::string> eval_in(apptest::Driver& driver, const std::string& window, const std::string& script) {
    // Shared with the callback because that may still arrive after the timeout below has made this
    // function return; a promise on the stack would be gone by then.
    auto done = std::make_shared<std::promise<common::result<std::string>>>();
    auto future = done->get_future();
    driver.on_main([&] {
        auto handle = driver.app().get_window(window);
        auto webview = handle ? handle->webview() : common::result<shell::WebView>(common::fail("no window " + window));
        // Settling the promise here as well makes a missing window fail at once instead of after
        // the full thirty seconds.
        if (!webview) return done->set_value(common::fail(webview.error()));
        webview->evaluate_script(script,
                                 [done](const common::result<std::string>& outcome) { done->set_value(outcome); });
    });
    if (future.wait_for(std::chrono::seconds(30)) != std::future_status::ready) return common::fail("script timed out");
    return future.get();
}

// Loads `url` into the window's web view and waits until that document has loaded.
bool load_once(apptest::Driver& driver, const std::string& window, const std::string& url);

// Now and then a load over TLS on a second port ends on about:blank (seen with the shell's retry on
// the extra trust); these tests are about who may call, so such a load is simply made again.
bool load(apptest::Driver& driver, const std::string& window, const std::string& url) {
    // One retry, no more. The first failure still prints its line to stderr, so such a line in the
    // output of a passing test is no contradiction.
    if (load_once(driver, window, url)) return true;
    return load_once(driver, window, url);
}

bool load_once(apptest::Driver& driver, const std::string& window, const std::string& url) {
    // The set-up hook makes the main window once the loop runs.
    if (!driver.wait_until([&] { return driver.app().get_window(window).has_value(); })) return false;
    // True only says that the navigation was accepted; the polling below finds out whether the
    // document arrived.
    const bool started = driver.on_main([&] {
        auto handle = driver.app().get_window(window);
        auto webview = handle ? handle->webview() : common::result<shell::WebView>(common::fail("no window"));
        return webview && webview->navigate(url).has_value();
    });
    if (!started) return false;
    std::string last;
    for (int i = 0; i < 600; ++i) {
        // State and address are read in one script so that both describe the same document; a
        // "complete" left from the previous page does not count, since its address differs. Two
        // rules follow for callers: write the address exactly as the browser serialises it, or it
        // never matches, and do not ask for the address already shown, since the old document
        // could match before the new one starts.
        auto state = eval_in(driver, window, "document.readyState + ' ' + location.href");
        last = state ? *state : state.error().text;
        if (last == json("complete " + url).dump()) return true;
        // A blank page is normal at first, so the first 21 polls, about a second, put up with it.
        // After that the load is given up early, which lets load() try again without sitting out
        // all 600 polls.
        if (i > 20 && last == json("complete about:blank").dump()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::fprintf(stderr, "load of %s: the page stayed at %s\n", url.c_str(), last.c_str());
    return false;
}

// Makes every call from the page in order and gives back what each promise settled with.
json call_from_page(apptest::Driver& driver, const std::string& window, const std::vector<Call>& calls) {
    // Starts as an array so that an empty list of calls is written as [] and not as null, which
    // the script's loop could not iterate.
    json list = json::array();
    for (const auto& call : calls) list.push_back({call.command, call.args});
    // The script's own value is null, because the calls finish later than the evaluation does. The
    // results are parked in window.__outcomes, which is cleared first, so that a second run on the
    // same page cannot read the first one's results, and assigned only after the last call, so
    // that polling sees either null or the complete list. The dumped JSON serves directly as a
    // JavaScript literal; {"__bytes": [1, 2, 3]} turns into a buffer of three bytes.
    const std::string start =
        "window.__outcomes = null; (async () => { const out = [];"
        " for (const [command, args] of " +
        list.dump() +
        ") {"
        "  const payload = args && args.__bytes ? new Uint8Array(args.__bytes).buffer : args;"
        "  try { out.push({ ok: true, value: await window.__KORVO_IPC__.invoke(command, payload) }); }"
        "  catch (e) { out.push({ ok: false, value: e }); } }"
        " window.__outcomes = out; })(); null";
    // A null result, here or after the last poll, is what expect_outcomes reports as a page that
    // did not finish.
    if (!eval_in(driver, window, start)) return nullptr;
    for (int i = 0; i < 600; ++i) {
        auto outcome = eval_in(driver, window, "window.__outcomes");
        if (outcome && *outcome != "null") return json::parse(*outcome);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return nullptr;
}

// The ASSERT macros leave only this function, so the calling test carries on with its next page.
// The size check must stay ahead of the loop, which indexes the outcomes by the calls' positions.
void expect_outcomes(const std::vector<Call>& calls, const json& outcomes, const std::string& where) {
    ASSERT_TRUE(outcomes.is_array()) << where << ": the page did not finish its calls";
    ASSERT_EQ(outcomes.size(), calls.size()) << where;
    for (size_t i = 0; i < calls.size(); ++i)
        EXPECT_EQ(outcomes[i], calls[i].expected) << where << ": " << calls[i].command << " " << calls[i].args.dump();
}

// Taken from the dispatcher's own list, so a newly added command is covered without a change here.
// The arguments are empty on purpose: a command that needs some would answer with a decoding error
// if it were reached, so the refusal also shows that access is checked before decoding.
std::vector<Call> every_app_command_refused() {
    std::vector<Call> calls;
    for (const auto& spec : korvo::page_commands())
        calls.push_back({std::string(spec.name), json::object(), refused(std::string(spec.name))});
    return calls;
}

// The server is a member so that it is up before a test's body starts and outlives the application
// run inside it.
class KorvoAccess : public ::testing::Test {
  protected:
    bridgetest::PageServer server;
};

TEST_F(KorvoAccess, TheWebAppReachesItsCommandsAndNothingElseOnAnyPath) {
    // The first two get as far as the notification centre, the others stop at the access check.
    // The variant with a capital N shows that names are matched by exact case.
    std::vector<Call> calls = {
        {"korvo_notify", {{"reminder", valid_reminder}}, failed(unavailable)},
        {"korvo_clear_reminders", json::object(), failed(unavailable)},
        {"plugin:event|listen", {{"event", "x"}, {"handler", 1}}, refused("plugin:event|listen")},
        {"plugin:window|title", json::object(), refused("plugin:window|title")},
        {"korvo_Notify", json::object(), refused("korvo_Notify")},
        {"no_such_command", json::object(), refused("no_such_command")},
    };
    for (const auto& command : korvo::config::updater_commands())
        calls.push_back({command, json::object(), refused(command)});

    apptest::run_application([&](apptest::Driver& d) {
        // The second address adds a path, a query, an escaped space and a fragment, none of which
        // may change what the page is allowed.
        for (const std::string url :
             {"https://localhost:8443/", "https://localhost:8443/deep/path/page.html?x=1&y=%20#frag"}) {
            ASSERT_TRUE(load(d, "main", url)) << url;
            expect_outcomes(calls, call_from_page(d, "main", calls), url);
        }
    });
}

TEST_F(KorvoAccess, OtherOriginsAndOtherWindowsReachNothing) {
    apptest::run_application([&](apptest::Driver& d) {
        // Each address misses the web app's origin in its own way: the first by host alone, the
        // second by scheme and port, the third by port alone.
        for (const std::string url : {"https://127.0.0.1:8443/index.html", "http://localhost:8080/index.html",
                                      "https://localhost:8445/index.html"}) {
            ASSERT_TRUE(load(d, "main", url)) << url;
            expect_outcomes(every_app_command_refused(), call_from_page(d, "main", every_app_command_refused()), url);
        }
        // The web app itself, in a window with another label.
        const bool built = d.on_main([&] {
            shell::WindowConfig other;
            // The label is the only thing that sets this window apart from the permitted case, so
            // a refusal here can only come from it.
            other.label = "other";
            other.content = {shell::ContentAddress::Kind::external, "https://localhost:8443/"};
            auto builder = shell::WindowBuilder::from_config(d.app(), other);
            return builder && builder->build().has_value();
        });
        ASSERT_TRUE(built);
        // Asks for another path than the one the window was built with, so the window's initial
        // document cannot pass for the loaded one.
        ASSERT_TRUE(load(d, "other", "https://localhost:8443/index.html"));
        std::vector<Call> calls = every_app_command_refused();
        calls.push_back({"plugin:window|title", json::object(), refused("plugin:window|title")});
        expect_outcomes(calls, call_from_page(d, "other", calls), "window other");
    });
}

TEST_F(KorvoAccess, TheLocalPlaceholderPageReachesItsCommandsAndTheCoreComponents) {
    apptest::run_application([&](apptest::Driver& d) {
        ASSERT_TRUE(load(d, "main", "app://localhost/index.html"));
        // Read from the window itself, so the expected value below follows whatever title the
        // application sets.
        const auto title = d.on_main([&] { return d.app().get_window("main")->title(); });
        ASSERT_TRUE(title.has_value());
        const std::vector<Call> calls = {
            {"korvo_notify", {{"reminder", valid_reminder}}, failed(unavailable)},
            {"plugin:window|title", json::object(), {{"ok", true}, {"value", *title}}},
            {"plugin:window|label", json::object(), {{"ok", true}, {"value", "main"}}},
            {"plugin:app|identifier", json::object(), {{"ok", true}, {"value", "com.vantrelosium.korvo.mac"}}},
            {"plugin:updater|check", json::object(), refused("plugin:updater|check")},
            {"no_such_command", json::object(), refused("no_such_command")},
        };
        expect_outcomes(calls, call_from_page(d, "main", calls), "placeholder page");
        // The menu component reads the application's real menu bar: its first menu is the app's own.
        const json menu = call_from_page(d, "main", {{"plugin:menu|items", json::object(), nullptr}});
        // Shape first, contents after: indexing a const json past its end is undefined, so these
        // two assertions have to come before the lookups.
        ASSERT_TRUE(menu.is_array() && menu.size() == 1 && menu[0]["ok"] == true) << menu;
        ASSERT_FALSE(menu[0]["value"].empty()) << menu;
        EXPECT_EQ(menu[0]["value"][0]["title"], d.on_main([&] { return d.app().info().name; })) << menu;
        EXPECT_FALSE(menu[0]["value"][0]["items"].empty()) << menu;
    });
}

// The shell's own pages are reachable only from the shell's own pages: a remote page (here one of
// another site; the web app is no different) cannot frame, fetch or navigate to them, so it cannot
// make one of them call for it.
TEST_F(KorvoAccess, RemotePagesCannotReachTheShellsOwnScheme) {
    apptest::run_application([&](apptest::Driver& d) {
        for (const std::string page : {"https://127.0.0.1:8443/app_scheme_probe.html",
                                       "https://localhost:8443/app_scheme_probe.html?navigate"}) {
            SCOPED_TRACE(page);
            ASSERT_TRUE(load(d, "main", page));
            json probe;
            // Polls for up to about ten seconds. The "|| null" turns a probe that is not yet
            // defined into valid JSON, which parses to null and keeps the loop going.
            for (int i = 0; i < 200 && probe.is_null(); ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                auto text = eval_in(d, "main", "window.probe || null");
                if (text) probe = json::parse(*text);
            }
            ASSERT_TRUE(probe.is_object()) << "the probe did not finish";
            for (const char* frame : {"frame", "redirected frame"}) {
                EXPECT_TRUE(probe[frame] == "about:blank" || probe[frame] == "no document")
                    << frame << ": " << probe[frame];
            }
            // fetch rejects with a TypeError when a request is blocked. In no-cors mode a request
            // that went through would resolve with an opaque response, so the second line shows
            // that the request itself failed and not just that its answer was hidden.
            EXPECT_EQ(probe["fetch"], "TypeError");
            EXPECT_EQ(probe["fetchNoCors"], "TypeError");
            EXPECT_EQ(probe["image"], "error");
            if (page.ends_with("?navigate")) {
                // A navigation that is refused gives no signal to wait for, so the test allows a
                // second for a wrong one to happen and then checks that the address is unchanged.
                std::this_thread::sleep_for(std::chrono::milliseconds(1000));
                const auto where = eval_in(d, "main", "location.href");
                ASSERT_TRUE(where.has_value()) << where.error().text;
                EXPECT_EQ(*where, json(page).dump());
            }
        }
    });
}

// Decoding failures of the two commands with an argument, as the web app receives them.
TEST_F(KorvoAccess, ArgumentDecodingTable) {
    const auto notify = [](const std::string& detail) {
        return failed("invalid args `reminder` for command `korvo_notify`: " + detail);
    };
    const auto schedule = [](const std::string& detail) {
        return failed("invalid args `reminders` for command `korvo_schedule_reminders`: " + detail);
    };
    const json bytes = {{"__bytes", {1, 2, 3}}};
    const auto reminder = [](json r) { return json{{"reminder", std::move(r)}}; };
    // Fields are checked as they are read and missing ones reported afterwards, so {"title": 3}
    // fails on its type and not on the absent id. Objects reach the page with sorted keys, not in
    // the order written here. A reminder may also be an array in the order id, title, body,
    // fireAt, href; the reported length is then the position of the first element that may not be
    // absent: for ["a", "t"] body at 2 may be, fireAt at 3 may not, hence 3.
    const std::vector<Call> calls = {
        {"korvo_notify", json::object(), notify("command korvo_notify missing required key reminder")},
        {"korvo_notify", bytes,
         notify("command korvo_notify expected a value for key reminder but the IPC call used a bytes payload")},
        {"korvo_schedule_reminders", json::object(),
         schedule("command korvo_schedule_reminders missing required key reminders")},
        {"korvo_schedule_reminders", bytes,
         schedule("command korvo_schedule_reminders expected a value for key reminders but the IPC call used a bytes "
                  "payload")},
        {"korvo_schedule_reminders",
         {{"reminders", json::object()}},
         schedule("invalid type: map, expected a sequence")},
        {"korvo_schedule_reminders", {{"reminders", "x"}}, schedule("invalid type: string \"x\", expected a sequence")},
        {"korvo_schedule_reminders",
         {{"reminders", {valid_reminder, {{"id", 1}, {"title", "t"}, {"fireAt", 1}}}}},
         schedule("invalid type: integer `1`, expected a string")},
        {"korvo_notify", reminder({{"title", "t"}, {"fireAt", 1}}), notify("missing field `id`")},
        {"korvo_notify", reminder({{"id", "a"}, {"fireAt", 1}}), notify("missing field `title`")},
        {"korvo_notify", reminder({{"id", "a"}, {"title", "t"}}), notify("missing field `fireAt`")},
        {"korvo_notify", reminder(json::object()), notify("missing field `id`")},
        {"korvo_notify", reminder({{"title", 3}}), notify("invalid type: integer `3`, expected a string")},
        {"korvo_notify", reminder({{"id", "a"}, {"title", "t"}, {"fireAt", "1"}}),
         notify("invalid type: string \"1\", expected f64")},
        {"korvo_notify", reminder({{"id", "a"}, {"title", nullptr}, {"fireAt", 1}}),
         notify("invalid type: null, expected a string")},
        {"korvo_notify", reminder({{"id", "a"}, {"title", "t"}, {"body", true}, {"fireAt", 1}}),
         notify("invalid type: boolean `true`, expected a string")},
        {"korvo_notify", reminder({{"id", "a"}, {"title", "t"}, {"fireAt", 1}, {"href", 1.5}}),
         notify("invalid type: floating point `1.5`, expected a string")},
        {"korvo_notify", reminder({{"id", "a"}, {"title", "t"}, {"fireAt", 1}, {"href", json::array()}}),
         notify("invalid type: sequence, expected a string")},
        {"korvo_notify", reminder(json::array()), notify("invalid length 0, expected struct Reminder with 5 elements")},
        {"korvo_notify", reminder({"a", "t"}), notify("invalid length 3, expected struct Reminder with 5 elements")},
        {"korvo_notify", reminder({"a", 2, "b", 1}), notify("invalid type: integer `2`, expected a string")},
        {"korvo_notify", reminder({"a", "t", "b", 1, nullptr, 6}),
         notify("invalid length 6, expected fewer elements in array")},
        {"korvo_notify", reminder(true), notify("invalid type: boolean `true`, expected struct Reminder")},
        {"korvo_notify", reminder(nullptr), notify("invalid type: null, expected struct Reminder")},
        {"korvo_notify", reminder("s"), notify("invalid type: string \"s\", expected struct Reminder")},
        // Decoded: these reach the notification centre, which outside an installed bundle is unavailable.
        {"korvo_notify", {{"reminder", valid_reminder}, {"extra", 1}}, failed(unavailable)},
        {"korvo_notify", reminder({"a", "t", "b", 4102444800000.0, nullptr}), failed(unavailable)},
        {"korvo_schedule_reminders", {{"reminders", json::array()}}, failed(unavailable)},
        {"korvo_clear_reminders", {{"ignored", 1}}, failed(unavailable)},
    };
    // One page load serves the whole table, since a failed call leaves the page able to make the
    // next.
    apptest::run_application([&](apptest::Driver& d) {
        ASSERT_TRUE(load(d, "main", "https://localhost:8443/"));
        expect_outcomes(calls, call_from_page(d, "main", calls), "web app");
    });
}

}  // namespace
