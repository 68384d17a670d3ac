// A click on a notification in the real application, run from a bundle directory: the tests' own
// notification service emits the click, the window comes forward and the link opens in it when it
// stays on the page's scheme and host and changes the path.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app_harness.hpp"
#include "bus_fixture.hpp"
#include "gtk.internal.hpp"
#include "korvo/app_command_host.hpp"
#include "korvo/notifications/availability.hpp"
#include "korvo/notifications/centre.hpp"
#include "korvo/notifications/commands.hpp"
#include "korvo/notifications/delegate.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr const char* bundle = "com.example.korvo.clickthrough";

class ClickThrough {
  public:
    ClickThrough(apptest::Driver& driver, notifytest::NotificationService& service) : d_(driver), service_(service) {}

    // Posts a notification whose user information holds `href` (absent when null) and returns the
    // service's id for it. Texts go through the page's korvo_notify; other values, which the page
    // cannot post, straight to the centre.
    std::uint32_t post(const json& href) {
        std::string id = "n";
        id += std::to_string(++posted_);
        if (href.is_string() || href.is_null()) {
            json reminder = {{"id", id}, {"title", "Title " + id}, {"body", "Body"}, {"fireAt", 0}};
            if (href.is_string()) reminder["href"] = href;
            EXPECT_EQ(page_call("korvo_notify", {{"reminder", reminder}}), (json{{"ok", nullptr}}));
        } else {
            platform::NotificationRequest request;
            request.identifier = id;
            request.content.title = "Title " + id;
            request.content.default_sound = true;
            request.content.user_info = json{{"href", href}};
            korvo::notifications::attached_centre()->add_request(request);
        }
        json seen = service_.wait_for_count(posted_);
        EXPECT_EQ(seen.size(), posted_);
        return seen.back()["id"];
    }

    // A page call's settlement: {"ok": value} or {"err": failure}.
    json page_call(const std::string& command, const json& args) {
        const std::string slot = "window.__clickTest" + std::to_string(++calls_);
        auto started =
            d_.eval(slot + " = null; window.__KORVO_IPC__.invoke(" + json(command).dump() + ", " + args.dump() +
                    ").then(v => " + slot + " = {ok: v === undefined ? null : v}, e => " + slot + " = {err: e}); true");
        if (!started) {
            ADD_FAILURE() << command << ": " << started.error().text;
            return json();
        }
        json settled;
        EXPECT_TRUE(poll([&] {
            auto text = d_.eval("JSON.stringify(" + slot + " ?? null)");
            json value = text ? json::parse(*text, nullptr, false) : json();
            if (value.is_string()) settled = json::parse(value.get<std::string>(), nullptr, false);
            return !settled.is_null() && !settled.is_discarded();
        })) << command
            << " never settled";
        return settled;
    }

    void click(const json& href) { service_.invoke_action(post(href), "default"); }

    std::string url() {
        return d_.on_main([&] {
            auto window = d_.app().get_window("main");
            if (!window) return std::string();
            auto view = window->webview();
            return view ? view->url().value_or("") : std::string();
        });
    }

    json visits() {
        auto text = d_.eval("sessionStorage.getItem('visits') || '[]'");
        if (!text) return json::array();
        return json::parse(json::parse(*text).get<std::string>());
    }

    // Polls from the driver thread: the page is asked through the main loop, which must keep running.
    static bool poll(const std::function<bool()>& done) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!done()) {
            if (std::chrono::steady_clock::now() > limit) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        return true;
    }

    bool wait_for_visit(const std::string& path) {
        return poll([&] {
            auto text = d_.eval("location.pathname + location.search");
            if (!text || json::parse(*text) != path) return false;
            json seen = visits();
            return !seen.empty() && seen.back() == path;
        });
    }

    void go(const std::string& path) {
        ASSERT_TRUE(d_.eval("location.href = '" + path + "'; true"));
        ASSERT_TRUE(wait_for_visit(path))
            << path << " " << url() << " " << d_.eval("location.pathname + location.search").value_or("?") << " "
            << d_.eval("sessionStorage.getItem('visits') || '[]'").value_or("?");
    }

    bool visible() {
        return d_.on_main([&] {
            auto window = d_.app().get_window("main");
            return window && window->is_visible().value_or(false);
        });
    }

    void hide() {
        d_.on_main([&] { (void)d_.app().get_window("main")->hide(); });
        ASSERT_TRUE(d_.wait_until([&] { return !visible(); }));
    }

    // A click that must not navigate: the window comes forward (so the click has been handled) and
    // the page stays where it was.
    void click_without_navigating(const json& href) {
        SCOPED_TRACE(href.dump());
        const std::string before = url();
        hide();
        click(href);
        ASSERT_TRUE(d_.wait_until([&] { return visible(); })) << "the click did not bring the window forward";
        EXPECT_EQ(url(), before);
    }

  private:
    apptest::Driver& d_;
    notifytest::NotificationService& service_;
    std::size_t posted_ = 0;
    int calls_ = 0;
};

// The centre's state for the application (notifications allowed, `pending` waiting), in a directory of
// its own that XDG_STATE_HOME points at; returns the directory.
fs::path seed_state(const json& pending) {
    fs::path state_home = fs::temp_directory_path() / ("notify-click-" + std::to_string(::getpid()));
    fs::remove_all(state_home);
    fs::create_directories(state_home / "notification-center");
    std::ofstream(state_home / "notification-center" / "state.json")
        << json{{"bundles", {{bundle, {{"authorizationStatus", 2}, {"pending", pending}}}}}}.dump();
    ::setenv("XDG_STATE_HOME", state_home.c_str(), 1);
    return state_home;
}

TEST(ClickThrough, FromTheNotificationServiceIntoTheMainWindow) {
    ASSERT_EQ(korvo::notifications::bundle_identifier(), bundle) << "this test runs from NotifyApp.app";
    notifytest::PrivateSessionBus bus;
    notifytest::NotificationService service;
    const fs::path state_home = seed_state(json::array());

    apptest::PageServer server;
    const std::string origin = apptest::web_app_origin;
    auto outcome = apptest::run_application([&](apptest::Driver& d) {
        ASSERT_TRUE(d.wait_for_page());
        ClickThrough t(d, service);

        // An absolute path from /today navigates; a bare query does not.
        t.go("/today?week=1");
        t.click_without_navigating("?week=2");
        t.click("/tasks/42");
        ASSERT_TRUE(t.wait_for_visit("/tasks/42"));
        EXPECT_EQ(t.url(), origin + "/tasks/42");
        json visits = t.visits();
        ASSERT_GE(visits.size(), 2u);
        EXPECT_EQ(visits[visits.size() - 2], "/today?week=1") << visits.dump();

        // A relative path resolves against the page shown.
        t.go("/today");
        t.click("tasks/42");
        ASSERT_TRUE(t.wait_for_visit("/tasks/42"));

        // Another host, another scheme, a link that is not a text, no link: forward, no navigation.
        t.go("/today");
        t.click_without_navigating("https://127.0.0.1:8443/elsewhere");
        t.click_without_navigating("http://localhost:8443/plain");
        t.click_without_navigating(42);
        t.click_without_navigating(nullptr);
        t.click("/done");
        ASSERT_TRUE(t.wait_for_visit("/done"));
        visits = t.visits();
        ASSERT_GE(visits.size(), 2u);
        EXPECT_EQ(visits[visits.size() - 2], "/today") << visits.dump();

        // A destroyed window is made again, and the link is tested against its new page. The
        // notification is posted while the page is still there.
        const std::uint32_t posted_before = t.post("/tasks/7");
        d.on_main([&] { gtk_widget_destroy(GTK_WIDGET(shell::detail::native_window(*d.app().get_window("main")))); });
        ASSERT_TRUE(d.wait_until([&] { return !d.app().get_window("main") || !t.visible(); }));
        service.invoke_action(posted_before, "default");
        ASSERT_TRUE(d.wait_until([&] { return t.visible() && t.url() == origin + "/tasks/7"; }))
            << "the window was not made again and sent to the link: " << t.url();

        // The notifications showed with sound.
        for (const json& shown : service.notifications())
            EXPECT_EQ(shown["hints"]["sound-name"], "message-new-instant");

        // Reminders through the command operations into this desktop's centre.
        using korvo::notifications::Reminder;
        const std::size_t shown_so_far = service.notifications().size();
        const double now_ms = static_cast<double>(std::time(nullptr)) * 1000.0;
        const double due_second = std::floor(now_ms / 1000.0) + 3;
        std::vector<Reminder> list = {Reminder{"soon", "Soon", "due shortly", due_second * 1000.0 + 500.0, "/tasks/9"}};
        for (int i = 0; i < 61; ++i) {
            list.push_back(Reminder{std::string("f").append(std::to_string(i)), "Future", "", now_ms + 3'600'000.0 + i,
                                    std::nullopt});
            if (i % 7 == 0)
                list.push_back(Reminder{std::string("p").append(std::to_string(i)), "Past", "", now_ms - 1000.0 * i,
                                        std::nullopt});
        }
        // The application's own host, as the page commands get it.
        const korvo::notifications::Host host = korvo::app_command_host(d.app(), {}).notifications;
        ASSERT_TRUE(d.on_main([&] { return korvo::notifications::schedule_reminders(host, list); }));
        std::vector<platform::NotificationRequest> pending =
            korvo::notifications::attached_centre()->pending_requests();
        ASSERT_EQ(pending.size(), 60u);
        EXPECT_EQ(pending.front().identifier, "reminder:soon");
        EXPECT_EQ(pending.back().identifier, "reminder:f58") << "the 61st future reminder is beyond the 60";

        json seen = service.wait_for_count(shown_so_far + 1);
        ASSERT_EQ(seen.size(), shown_so_far + 1);
        const json& fired = seen.back();
        EXPECT_EQ(fired["summary"], "Soon");
        EXPECT_EQ(fired["body"], "due shortly");
        EXPECT_EQ(fired["hints"]["sound-name"], "message-new-instant");
        EXPECT_EQ(fired["hints"]["x-request-identifier"], "reminder:soon");
        EXPECT_EQ(fired["hints"]["x-thread-identifier"], "lineup-reminders");
        EXPECT_EQ(json::parse(fired["hints"]["x-user-info"].get<std::string>()), (json{{"href", "/tasks/9"}}));
        EXPECT_GE(fired["received_ms"].get<double>(), due_second * 1000.0) << "fired before its second";
        EXPECT_EQ(korvo::notifications::attached_centre()->pending_requests().size(), 59u);

        // An empty list clears what is pending; what was shown stays (only the clicked ones left the screen).
        const json closed_by_clicks = service.closed_by_client();
        ASSERT_TRUE(d.on_main([&] { return korvo::notifications::schedule_reminders(host, {}); }));
        EXPECT_TRUE(korvo::notifications::attached_centre()->pending_requests().empty());
        EXPECT_EQ(service.closed_by_client(), closed_by_clicks);
        EXPECT_EQ(std::count(closed_by_clicks.begin(), closed_by_clicks.end(), fired["id"]), 0);

        // A click on the reminder that fired opens its link.
        t.go("/today");
        service.invoke_action(fired["id"], "default");
        ASSERT_TRUE(t.wait_for_visit("/tasks/9"));
    });
    EXPECT_EQ(outcome.status, 0);
    fs::remove_all(state_home);
}

// A reminder that came due while the application was not running is shown as it starts, once the
// window's first page has loaded (the centre is not reached before: the page has the processor to
// itself), and a click on it opens the link in the window.
TEST(ClickThrough, AReminderShownAtLaunchOpensItsLink) {
    ASSERT_EQ(korvo::notifications::bundle_identifier(), bundle) << "this test runs from NotifyApp.app";
    notifytest::PrivateSessionBus bus;
    notifytest::NotificationService service;
    const json overdue = {
        {"identifier", "reminder:overdue"},
        {"content",
         {{"title", "Overdue"},
          {"body", ""},
          {"defaultSound", true},
          {"threadIdentifier", ""},
          {"userInfo", {{"href", "/tasks/launch"}}}}},
        {"trigger",
         {{"components", {{"year", 2020}, {"month", 1}, {"day", 1}, {"hour", 9}, {"minute", 0}, {"second", 0}}},
          {"repeats", false}}},
    };
    const fs::path state_home = seed_state(json::array({overdue}));

    apptest::PageServer server;
    auto outcome = apptest::run_application([&](apptest::Driver& d) {
        json shown = service.wait_for_count(1);
        ASSERT_EQ(shown.size(), 1u) << "the overdue reminder was not shown at launch";
        EXPECT_EQ(shown[0]["summary"], "Overdue");
        ClickThrough t(d, service);
        EXPECT_EQ(t.visits(), (json{"/"})) << "the reminder was shown before the start page had loaded";
        service.invoke_action(shown[0]["id"], "default");
        ASSERT_TRUE(t.wait_for_visit("/tasks/launch"));
        EXPECT_EQ(t.url(), std::string(apptest::web_app_origin) + "/tasks/launch");
        EXPECT_EQ(t.visits(), (json{"/", "/tasks/launch"}));
    });
    EXPECT_EQ(outcome.status, 0);
    fs::remove_all(state_home);
}

}  // namespace
