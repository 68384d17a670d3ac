// The six commands called from the web app's page in the real application. One binary, two runs:
// from the build folder (OutsidePage.*) and from NotifyPage.app (InsidePage.*).
#include <gtest/gtest.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <spdlog/sinks/ringbuffer_sink.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <future>
#include <thread>

#include "app_harness.hpp"
#include "bus_fixture.hpp"
#include "common/log.hpp"
#include "korvo/notifications/availability.hpp"
#include "korvo/notifications/centre.hpp"
#include "korvo/notifications/delegate.hpp"
#include "korvo/notifications/gtk.permission_prompt.hpp"
#include "platform/bundle.hpp"
#include "process.hpp"
#include "x11.window_search.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr const char* bundle = "com.example.korvo.notifypage";
constexpr const char* unavailable = "Notifications need Korvo to be running as an installed app.";

// A page call's settlement: {"ok": value} or {"err": failure}. `args_js` is the argument object as
// page script, so that a test can send what JSON text cannot (a lone surrogate).
json call_js(apptest::Driver& d, const std::string& command, const std::string& args_js) {
    static int next = 0;
    const std::string slot = "window.__notifyTest" + std::to_string(++next);
    const std::string start = slot + " = null; window.__KORVO_IPC__.invoke(" + json(command).dump() + ", " + args_js +
                              ").then(v => " + slot + " = {ok: v === undefined ? null : v}, e => " + slot +
                              " = {err: e}); true";
    EXPECT_TRUE(d.eval(start)) << command;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < limit) {
        auto text = d.eval("JSON.stringify(" + slot + ")");
        if (text) {
            json value = json::parse(json::parse(*text).get<std::string>());
            if (!value.is_null()) return value;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    ADD_FAILURE() << command << " never settled";
    return json();
}

json call(apptest::Driver& d, const std::string& command, const json& args = json::object()) {
    return call_js(d, command, args.dump());
}

// The opener's recorded calls (tests/app/with_opener.sh), each as its arguments.
std::vector<std::vector<std::string>> opener_calls() {
    std::vector<std::vector<std::string>> calls;
    const char* dir = std::getenv("APP_TEST_OPENER_RECORD");
    if (dir == nullptr) return calls;
    for (const auto& entry : fs::directory_iterator(dir)) {
        if (entry.path().filename().string().starts_with(".")) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::vector<std::string> args;
        for (std::size_t start = 0, end; (end = text.find('\0', start)) != std::string::npos; start = end + 1) {
            args.push_back(text.substr(start, end - start));
        }
        calls.push_back(args);
    }
    return calls;
}

// The X window ids an xprop line names (hexadecimal), in its order.
std::vector<unsigned long> windows_in(const std::string& xprop_line) {
    std::vector<unsigned long> windows;
    for (std::size_t at = xprop_line.find("0x"); at != std::string::npos; at = xprop_line.find("0x", at + 2))
        windows.push_back(std::stoul(xprop_line.substr(at), nullptr, 16));
    return windows;
}

// What the window manager was told about the permission prompt while it was up, before it was answered.
struct PromptOnScreen {
    unsigned long window = 0;
    std::vector<unsigned long> transient_for;  // WM_TRANSIENT_FOR
    std::string state;                         // _NET_WM_STATE
    std::vector<unsigned long> stacking;       // the managed windows, bottom to top
};

// Waits for the prompt (there is only ever one), reads where it stands, then allows by its mnemonic.
PromptOnScreen answer_prompt_allowing() {
    PromptOnScreen seen;
    const testsupport::WindowSearch found =
        testsupport::visible_windows(std::string("^") + platform::permission_prompt_title + "$");
    if (found.windows.size() != 1) {
        ADD_FAILURE() << found.windows.size() << " prompts on screen " << found.failure;
        return seen;
    }
    seen.window = std::stoul(found.windows.front());
    const std::string id = std::to_string(seen.window);
    seen.transient_for = windows_in(testsupport::run_process({"/usr/bin/xprop", "-id", id, "WM_TRANSIENT_FOR"}).out);
    seen.state = testsupport::run_process({"/usr/bin/xprop", "-id", id, "_NET_WM_STATE"}).out;
    seen.stacking = windows_in(testsupport::run_process({"/usr/bin/xprop", "-root", "_NET_CLIENT_LIST_STACKING"}).out);
    // Only the dialog's own answer counts: xdotool may report an error about the dialog it has just made go
    // away. Focus is asked of the window manager, which may hand it elsewhere first: the press is repeated
    // (bounded) until the dialog is gone.
    for (int attempt = 0; attempt < 5; ++attempt) {
        testsupport::run_process(
            {"/usr/bin/timeout", "10", "/usr/bin/xdotool", "windowactivate", "--sync", id, "key", "alt+a"});
        if (testsupport::run_process({"/usr/bin/xdotool", "getwindowname", id}).exit_status != 0) break;
    }
    return seen;
}

json reminder(const std::string& id, double fire_at, const json& href = nullptr) {
    json r = {{"id", id}, {"title", "Title " + id}, {"body", "Body " + id}, {"fireAt", fire_at}};
    if (!href.is_null()) r["href"] = href;
    return r;
}

TEST(OutsidePage, EverySixCommandFailsAndAttachSaysSo) {
    auto sink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(64);
    common::log::logger()->sinks().push_back(sink);
    apptest::PageServer server;
    auto outcome = apptest::run_application([&](apptest::Driver& d) {
        ASSERT_TRUE(d.wait_for_page());
        const std::pair<const char*, json> calls[] = {
            {"korvo_notify", {{"reminder", reminder("a", 1e15)}}},
            {"korvo_schedule_reminders", {{"reminders", json::array({reminder("b", 1e15)})}}},
            {"korvo_clear_reminders", json::object()},
            {"korvo_request_notifications", json::object()},
            {"korvo_notification_status", json::object()},
            {"korvo_open_notification_settings", json::object()},
        };
        for (const auto& [command, args] : calls)
            EXPECT_EQ(call(d, command, args), (json{{"err", unavailable}})) << command;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_TRUE(opener_calls().empty()) << "the settings were opened outside a bundle";
    });
    EXPECT_EQ(outcome.status, 0);
    common::log::logger()->sinks().pop_back();
    bool written = false;
    for (const std::string& record : sink->last_formatted()) {
        if (record.find("[info] not running from an app bundle: notifications are unavailable") != std::string::npos) {
            written = true;
        }
    }
    EXPECT_TRUE(written);
}

TEST(InsidePage, PermissionPostingAndRemindersFromThePage) {
    ASSERT_EQ(korvo::notifications::bundle_identifier(), bundle) << "this test runs from NotifyPage.app";
    apptest::WindowManager window_manager;  // what the prompt is attached to is the window manager's to honour
    notifytest::PrivateSessionBus bus;
    notifytest::NotificationService service;
    const fs::path state_home = fs::temp_directory_path() / ("notify-page-" + std::to_string(::getpid()));
    fs::remove_all(state_home);
    ::setenv("XDG_STATE_HOME", state_home.c_str(), 1);
    // Where the settings window is registered for this user.
    ::setenv("XDG_DATA_HOME", (state_home / "data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (state_home / "config").c_str(), 1);
    // The download folder, configured as the desktop configures it.
    const fs::path downloads = state_home / "Fetched";
    fs::create_directories(state_home / "config");
    std::ofstream(state_home / "config" / "user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"" << downloads.string() << "\"\n";

    apptest::PageServer server;
    auto outcome = apptest::run_application([&](apptest::Driver& d) {
        ASSERT_TRUE(d.wait_for_page());
        auto toplevels = [&] {
            return d.on_main([] {
                GList* list = gtk_window_list_toplevels();
                guint count = 0;
                for (GList* item = list; item; item = item->next)
                    count += gtk_widget_get_visible(GTK_WIDGET(item->data));
                g_list_free(list);
                return count;
            });
        };

        // Never asked: "default", and reading it shows nothing.
        EXPECT_EQ(call(d, "korvo_notification_status"), (json{{"ok", "default"}}));
        EXPECT_EQ(toplevels(), 1u);

        // Asking shows the prompt, from the notification service's process, modal to the app's window and
        // above it; the user allows. Nothing else can turn "default" into "granted".
        const unsigned long main_window = d.on_main([] {
            unsigned long shown = 0;
            GList* list = gtk_window_list_toplevels();
            for (GList* item = list; item; item = item->next) {
                if (gtk_widget_get_visible(GTK_WIDGET(item->data)))
                    shown = gdk_x11_window_get_xid(gtk_widget_get_window(GTK_WIDGET(item->data)));
            }
            g_list_free(list);
            return shown;
        });
        std::future<PromptOnScreen> prompt = std::async(std::launch::async, answer_prompt_allowing);
        EXPECT_EQ(call(d, "korvo_request_notifications"), (json{{"ok", "granted"}}));
        const PromptOnScreen on_screen = prompt.get();
        ASSERT_NE(on_screen.window, 0u) << "no prompt on screen";
        EXPECT_EQ(on_screen.transient_for, std::vector<unsigned long>{main_window}) << "the prompt's parent";
        EXPECT_NE(on_screen.state.find("_NET_WM_STATE_MODAL"), std::string::npos) << on_screen.state;
        EXPECT_EQ(on_screen.state.find("_NET_WM_STATE_ABOVE"), std::string::npos) << "above all: " << on_screen.state;
        EXPECT_NE(on_screen.state.find("_NET_WM_STATE_SKIP_TASKBAR"), std::string::npos) << on_screen.state;
        const auto& stacking = on_screen.stacking;
        const auto prompt_at = std::find(stacking.begin(), stacking.end(), on_screen.window);
        const auto window_at = std::find(stacking.begin(), stacking.end(), main_window);
        ASSERT_TRUE(prompt_at != stacking.end() && window_at != stacking.end()) << "not both managed";
        EXPECT_GT(prompt_at, window_at) << "the prompt is below the app's window";
        // Decided: no prompt again.
        EXPECT_EQ(call(d, "korvo_request_notifications"), (json{{"ok", "granted"}}));
        EXPECT_EQ(toplevels(), 1u);
        EXPECT_EQ(call(d, "korvo_notification_status"), (json{{"ok", "granted"}}));

        // korvo_notify reaches the service with title, body, sound and link.
        EXPECT_EQ(call(d, "korvo_notify", {{"reminder", reminder("42", 0, "/tasks/42")}}), (json{{"ok", nullptr}}));
        json seen = service.wait_for_count(1);
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0]["summary"], "Title 42");
        EXPECT_EQ(seen[0]["body"], "Body 42");
        EXPECT_EQ(seen[0]["hints"]["sound-name"], "message-new-instant");
        EXPECT_EQ(json::parse(seen[0]["hints"]["x-user-info"].get<std::string>()), (json{{"href", "/tasks/42"}}));
        EXPECT_EQ(seen[0]["actions"], (json{"default", "Open"})) << "the web app's notifications get no buttons";
        const std::uint32_t page_notification = seen[0]["id"].get<std::uint32_t>();

        // 61 future reminders among past ones: the first 60 future ones are pending.
        const double now_ms = static_cast<double>(std::time(nullptr)) * 1000.0;
        json list = json::array();
        for (int i = 0; i < 61; ++i) {
            list.push_back(reminder(std::string("f").append(std::to_string(i)), now_ms + 3'600'000.0 + i));
            if (i % 5 == 0) list.push_back(reminder(std::string("p").append(std::to_string(i)), now_ms - 60'000.0 - i));
        }
        EXPECT_EQ(call(d, "korvo_schedule_reminders", {{"reminders", list}}), (json{{"ok", nullptr}}));
        std::vector<platform::NotificationRequest> pending =
            korvo::notifications::attached_centre()->pending_requests();
        ASSERT_EQ(pending.size(), 60u);
        for (std::size_t i = 0; i < pending.size(); ++i)
            EXPECT_EQ(pending[i].identifier, "reminder:f" + std::to_string(i));

        // A malformed list changes nothing; an empty one clears every pending reminder.
        json refused = call(d, "korvo_schedule_reminders",
                            {{"reminders", json::array({{{"id", "x"}, {"title", "t"}, {"fireAt", "soon"}}})}});
        ASSERT_TRUE(refused.contains("err")) << refused.dump();
        EXPECT_EQ(korvo::notifications::attached_centre()->pending_requests().size(), 60u);
        EXPECT_EQ(call(d, "korvo_clear_reminders"), (json{{"ok", nullptr}}));
        EXPECT_TRUE(korvo::notifications::attached_centre()->pending_requests().empty());
        EXPECT_EQ(
            call(d, "korvo_schedule_reminders", {{"reminders", json::array({reminder("y", now_ms + 3'600'000.0)})}}),
            (json{{"ok", nullptr}}));
        EXPECT_EQ(call(d, "korvo_schedule_reminders", {{"reminders", json::array()}}), (json{{"ok", nullptr}}));
        EXPECT_TRUE(korvo::notifications::attached_centre()->pending_requests().empty());
        EXPECT_TRUE(service.closed_by_client().empty()) << "delivered notifications must stay";

        // Odd texts from the page: delivered, or refused with a decoding text; the app keeps answering.
        EXPECT_EQ(call(d, "korvo_notify",
                       {{"reminder", {{"id", "big"}, {"title", std::string(1 << 20, 'T')}, {"fireAt", 0}}}}),
                  (json{{"ok", nullptr}}));
        EXPECT_EQ(call(d, "korvo_notify", {{"reminder", {{"id", "ctl"}, {"title", "a\x01\x1b\tb"}, {"fireAt", 0}}}}),
                  (json{{"ok", nullptr}}));
        json lone = call_js(d, "korvo_notify", "{reminder: {id: 'sur', title: 'x\\uD800y', fireAt: 0}}");
        ASSERT_FALSE(lone.is_null());
        if (lone.contains("err"))
            EXPECT_TRUE(lone["err"].is_string()) << lone.dump();
        else
            EXPECT_TRUE(lone["ok"].is_null()) << lone.dump();
        json all = service.wait_for_count(lone.contains("ok") ? 4 : 3);
        ASSERT_GE(all.size(), 3u);
        EXPECT_EQ(all[1]["summary"].get<std::string>().size(), std::size_t(1) << 20);
        EXPECT_EQ(all[2]["summary"], "a\x01\x1b\tb");
        EXPECT_EQ(call(d, "korvo_notification_status"), (json{{"ok", "granted"}}));

        // The settings address goes to the opener; the reply does not wait for it.
        EXPECT_EQ(call(d, "korvo_open_notification_settings"), (json{{"ok", nullptr}}));
        if (std::getenv("APP_TEST_OPENER_RECORD") != nullptr) {
            const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (opener_calls().empty() && std::chrono::steady_clock::now() < limit) {
                std::this_thread::sleep_for(std::chrono::milliseconds(25));
            }
            EXPECT_EQ(opener_calls(), (std::vector<std::vector<std::string>>{
                                          {"x-apple.systempreferences:com.apple.Notifications-Settings.extension?id=" +
                                           std::string(bundle)}}));
        }
        // Before the opener runs, the bundle's settings window is this user's handler of the address.
        std::ifstream entry(state_home / "data" / "applications" / "korvo-notification-settings.desktop");
        const std::string entry_text((std::istreambuf_iterator<char>(entry)), std::istreambuf_iterator<char>());
        const std::string program =
            (platform::running_bundle()->path / "Contents" / "MacOS" / "korvo-notification-center").string();
        EXPECT_NE(entry_text.find("Exec=" + program + " --settings %u"), std::string::npos) << entry_text;
        std::ifstream associations(state_home / "config" / "mimeapps.list");
        const std::string associations_text((std::istreambuf_iterator<char>(associations)),
                                            std::istreambuf_iterator<char>());
        EXPECT_NE(
            associations_text.find("x-scheme-handler/x-apple.systempreferences=korvo-notification-settings.desktop;"),
            std::string::npos)
            << associations_text;

        // Each finished download is a notification of its own, naming the file and its folder in full, with
        // "Open" and "Show in folder". A press goes from the service through the app to the opener (with no
        // file manager on the bus, the folder is opened); a button the notification was not given does
        // nothing, and presses are handled in order, so the first call the opener sees is the first valid one.
        if (std::getenv("APP_TEST_OPENER_RECORD") == nullptr) return;
        const std::size_t earlier = service.notifications().size();
        for (const std::string name : {"one.txt", "two.txt"}) {
            ASSERT_TRUE(d.eval("{ const a = document.createElement('a'); a.href = URL.createObjectURL(new Blob(['" +
                               name + "'])); a.download = '" + name + "'; a.click(); }"));
            ASSERT_TRUE(d.wait_until([&] { return fs::exists(downloads / name); })) << name;
        }
        json posted = service.wait_for_count(earlier + 2);
        ASSERT_EQ(posted.size(), earlier + 2);
        std::map<std::string, std::uint32_t> notification_of;
        for (std::size_t i = earlier; i < posted.size(); ++i) {
            EXPECT_EQ(posted[i]["summary"], "Download complete");
            EXPECT_EQ(posted[i]["actions"],
                      (json{"default", "Open", "open", "Open", "show-in-folder", "Show in folder"}));
            notification_of[posted[i]["body"].get<std::string>()] = posted[i]["id"].get<std::uint32_t>();
        }
        const auto body = [&](const char* name) {
            return "\u201c" + std::string(name) + "\u201d is in " + downloads.string() + ".";
        };
        ASSERT_EQ(notification_of.size(), 2u);
        ASSERT_TRUE(notification_of.contains(body("one.txt")) && notification_of.contains(body("two.txt")))
            << posted.dump();
        struct Press {
            std::uint32_t notification;
            const char* button;
            std::vector<std::string> opened;
        };
        for (const Press& press : {Press{notification_of[body("one.txt")], "open", {(downloads / "one.txt").string()}},
                                   Press{notification_of[body("two.txt")], "show-in-folder", {downloads.string()}}}) {
            SCOPED_TRACE(press.button);
            const std::size_t calls_before = opener_calls().size();
            service.invoke_action(page_notification, press.button);
            service.invoke_action(press.notification, press.button);
            const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (opener_calls().size() == calls_before && std::chrono::steady_clock::now() < limit)
                std::this_thread::sleep_for(std::chrono::milliseconds(25));
            const auto calls = opener_calls();
            EXPECT_EQ(std::count(calls.begin(), calls.end(), press.opened), 1) << ::testing::PrintToString(calls);
        }
    });
    EXPECT_EQ(outcome.status, 0);
    fs::remove_all(state_home);
}

}  // namespace
