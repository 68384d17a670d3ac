// The notification centre as a per-user service (korvo-notification-center --service), reached by the
// app's client over a private session bus: a reminder fires on real dunst while the app is not
// running, a click on it starts the real app from the bundle at the reminder's link, and an update
// that replaces the bundle under a running service loses nothing and leaves it running from the new
// program; with nothing left to do the service ends and takes its autostart entry with it.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <thread>

#include "bus_fixture.hpp"
#include "korvo/notifications/centre.hpp"
#include "korvo/notifications/dbus.centre.hpp"
#include "korvo/notifications/dbus.service.hpp"
#include "korvo/notifications/dbus.settings.hpp"
#include "korvo/notifications/notification.hpp"
#include "platform/bundle.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace platform;

double now_seconds() {
    using namespace std::chrono;
    return duration_cast<duration<double>>(system_clock::now().time_since_epoch()).count();
}

// Polls `done` until it holds or a generous limit passes; returns whether it held.
bool eventually(const std::function<bool()>& done) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < limit) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return done();
}

// Asks the bus of DBUS_SESSION_BUS_ADDRESS on a connection of its own.
GVariant* ask_bus(const char* method, GVariant* parameters, const GVariantType* reply_type) {
    GDBusConnection* bus =
        g_dbus_connection_new_for_address_sync(std::getenv("DBUS_SESSION_BUS_ADDRESS"),
                                               GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                    G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                               nullptr, nullptr, nullptr);
    if (bus == nullptr) return nullptr;
    GVariant* reply =
        g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                    method, parameters, reply_type, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
    return reply;
}

// The unique name that owns `name`, or "" when nobody does.
std::string owner_of(const std::string& name) {
    GVariant* reply = ask_bus("GetNameOwner", g_variant_new("(s)", name.c_str()), G_VARIANT_TYPE("(s)"));
    if (reply == nullptr) return "";
    const gchar* owner = nullptr;
    g_variant_get(reply, "(&s)", &owner);
    std::string out = owner;
    g_variant_unref(reply);
    return out;
}

pid_t pid_of(const std::string& name) {
    GVariant* reply = ask_bus("GetConnectionUnixProcessID", g_variant_new("(s)", name.c_str()), G_VARIANT_TYPE("(u)"));
    if (reply == nullptr) return -1;
    guint32 pid = 0;
    g_variant_get(reply, "(u)", &pid);
    g_variant_unref(reply);
    return static_cast<pid_t>(pid);
}

NotificationRequest reminder(const std::string& id, const std::string& title, double at, const json& user_info) {
    NotificationRequest request;
    request.identifier = id;
    request.content.title = title;
    request.content.body = "due";
    request.content.user_info = user_info;
    request.trigger = CalendarTrigger{local_date_components(at, 252), false};
    return request;
}

NotificationRequest immediate(const std::string& id, const std::string& title, const json& user_info) {
    NotificationRequest request;
    request.identifier = id;
    request.content.title = title;
    request.content.user_info = user_info;
    return request;
}

// What the service's state file holds as on screen for the bundle.
json shown_in_state(const std::string& identifier) {
    std::ifstream in(default_notification_state_file());
    json state = json::parse(in, nullptr, false);
    if (state.is_discarded()) return json::array();
    const json::json_pointer where("/bundles/" + identifier + "/shown/notifications");
    return state.contains(where) ? state[where] : json::array();
}

// Follows the page server's requests until `path` is asked for; false when it never is.
// The lineup page server on the web app's port, printing each path it is asked for.
std::unique_ptr<testsupport::ChildProcess> start_page_server() {
    const std::string secrets = APP_TEST_DEV_SECRETS;
    return std::make_unique<testsupport::ChildProcess>(
        std::vector<std::string>{"python3", APP_TEST_SERVER, APP_TEST_PAGES, secrets + "/server.crt",
                                 secrets + "/server.key", "8443"},
        std::map<std::string, std::string>{{"LINEUP_PRINT_PATHS", "1"}});
}

bool requested(testsupport::ChildProcess& pages, const std::string& path) {
    for (std::string line = pages.read_line(); !line.empty(); line = pages.read_line()) {
        if (line == "GET " + path) return true;
    }
    return false;
}

// A user's home of its own for each test: state, autostart entries and the app's data.
class ServiceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        home_ = fs::temp_directory_path() / ("notification-service-" + std::to_string(::getpid()) + "-" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(home_);
        for (const char* dir : {"state", "config", "data", "cache"}) fs::create_directories(home_ / dir);
        ::setenv("XDG_STATE_HOME", (home_ / "state").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (home_ / "config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (home_ / "data").c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (home_ / "cache").c_str(), 1);
    }
    void TearDown() override { fs::remove_all(home_); }

    std::shared_ptr<NotificationCenter> client(const std::string& bundle_identifier, const fs::path& bundle) {
        NotificationServiceClientOptions options;
        options.bundle_identifier = bundle_identifier;
        options.program = bundle / "Contents" / "MacOS" / notification_service_program;
        return start_notification_service_client(std::move(options));
    }

    // Thirty starts of the closed app by a click on `kind`, each of which must load the clicked page.
    void click_starts(notifytest::RealDaemon::Kind kind);

    fs::path home_;
};

TEST_F(ServiceTest, AReminderFiresWithTheAppClosedAndItsClickStartsTheAppAtTheLink) {
    const fs::path bundle = APP_TEST_BUNDLE;
    const std::string identifier = *bundle_of_executable(bundle / "Contents" / "MacOS" / "korvo")->identifier;
    notifytest::PrivateSessionBus bus;
    notifytest::NotifyMonitor monitor;
    notifytest::RealDaemon dunst(notifytest::RealDaemon::Kind::dunst);
    const auto pages_server = start_page_server();
    testsupport::ChildProcess& pages = *pages_server;
    ASSERT_EQ(pages.read_line(), "ready");
    ASSERT_TRUE(change_authorization(identifier, authorization_authorized, default_notification_state_file()));

    // The app schedules a reminder and quits before it is due.
    const double due = std::floor(now_seconds()) + 3;
    {
        std::shared_ptr<NotificationCenter> app = client(identifier, bundle);
        app->add_request(reminder("reminder:7", "Standup <soon>", due, json{{"href", "/tasks/7"}}));
        ASSERT_EQ(app->pending_requests().size(), 1u);
        std::ifstream entry(notification_autostart_entry(identifier));
        const std::string entry_text((std::istreambuf_iterator<char>(entry)), std::istreambuf_iterator<char>());
        EXPECT_NE(entry_text.find("Exec=" + (bundle / "Contents" / "MacOS" / notification_service_program).string() +
                                  " --service"),
                  std::string::npos)
            << "while a reminder waits, the service starts at login: " << entry_text;
    }
    ASSERT_EQ(owner_of(identifier), "") << "the app is not running";

    json calls = monitor.wait_for_count(1);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_GE(calls[0]["received_ms"].get<double>(), due * 1000.0) << "shown before its time";
    EXPECT_EQ(calls[0]["summary"], "Standup <soon>");
    EXPECT_EQ(calls[0]["actions"], (json{"default", "Open"}));
    EXPECT_TRUE(eventually([&] { return !fs::exists(notification_autostart_entry(identifier)); }))
        << "nothing waits any more: no autostart";

    // The click starts the app, which opens the reminder's link.
    dunst.click_newest();
    EXPECT_TRUE(requested(pages, "/tasks/7")) << "the app did not open the link";
    EXPECT_TRUE(eventually([&] { return !owner_of(identifier).empty(); }));
    if (const pid_t app = pid_of(identifier); app > 0) ::kill(app, SIGTERM);
}

// dunst tells of a click only the connection that posted the notification. A service killed with a
// notification on screen and started again (as its autostart entry starts it) takes the notification
// over, so that a click on it still starts the closed app at its link; then, with nothing left, the
// service ends by itself.
TEST_F(ServiceTest, AClickOnANotificationOfAKilledServiceStartsTheAppAtTheLinkAndTheServiceEnds) {
    const fs::path bundle = APP_TEST_BUNDLE;
    const std::string identifier = *bundle_of_executable(bundle / "Contents" / "MacOS" / "korvo")->identifier;
    const std::string name = notification_center_bus_name(identifier);
    notifytest::PrivateSessionBus bus;
    notifytest::NotifyMonitor monitor;
    notifytest::RealDaemon dunst(notifytest::RealDaemon::Kind::dunst);
    const auto pages_server = start_page_server();
    testsupport::ChildProcess& pages = *pages_server;
    ASSERT_EQ(pages.read_line(), "ready");
    ASSERT_TRUE(change_authorization(identifier, authorization_authorized, default_notification_state_file()));

    {
        std::shared_ptr<NotificationCenter> app = client(identifier, bundle);
        app->add_request(immediate("standup", "Standup", json{{"href", "/tasks/12"}}));
        app->pending_requests();  // the request has reached the service
    }
    monitor.wait_for_count(1);
    ASSERT_TRUE(eventually([&] { return shown_in_state(identifier).size() == 1; }));
    const pid_t first = pid_of(name);
    ASSERT_GT(first, 0);
    ::kill(first, SIGKILL);
    ASSERT_TRUE(eventually([&] { return owner_of(name).empty(); }));

    testsupport::ChildProcess service(
        {(bundle / "Contents" / "MacOS" / notification_service_program).string(), notification_service_argument});
    json calls = monitor.wait_for_count(2);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_NE(calls[1]["replaces_id"], 0) << "posted again in its place";
    EXPECT_EQ(calls[1]["summary"], "Standup");
    EXPECT_EQ(dunst.displayed(), 1u) << "a second bubble";

    dunst.click_newest();
    EXPECT_TRUE(requested(pages, "/tasks/12")) << "the click reached nobody";
    EXPECT_TRUE(eventually([&] { return owner_of(name).empty(); })) << "the service did not end";
    EXPECT_TRUE(shown_in_state(identifier).empty());
    if (const pid_t app = pid_of(identifier); app > 0) ::kill(app, SIGTERM);
}

// A closed app started by a click loads the clicked page every time. The service runs all along (a
// reminder far off keeps it), its output and that of every app it starts going to one log, whose part
// for a start that never loads is kept for the failure report.
TEST_F(ServiceTest, EveryStartOfTheClosedAppByAClickLoadsTheClickedPage) {
    for (const auto kind : {notifytest::RealDaemon::Kind::notification_daemon, notifytest::RealDaemon::Kind::dunst}) {
        click_starts(kind);
        if (HasFailure()) return;
    }
}

void ServiceTest::click_starts(notifytest::RealDaemon::Kind kind) {
    constexpr int starts = 30;
    const fs::path bundle = APP_TEST_BUNDLE;
    const std::string identifier = *bundle_of_executable(bundle / "Contents" / "MacOS" / "korvo")->identifier;
    const std::string name = notification_center_bus_name(identifier);
    notifytest::PrivateSessionBus bus;
    notifytest::NotifyMonitor monitor;
    notifytest::RealDaemon daemon(kind);
    SCOPED_TRACE(daemon.name());
    const auto pages_server = start_page_server();
    testsupport::ChildProcess& pages = *pages_server;
    ASSERT_EQ(pages.read_line(), "ready");
    ASSERT_TRUE(change_authorization(identifier, authorization_authorized, default_notification_state_file()));

    const fs::path log = home_ / (std::string("click-starts-") + daemon.name() + ".log");
    const std::string program = (bundle / "Contents" / "MacOS" / notification_service_program).string();
    testsupport::ChildProcess service({"sh", "-c", "exec \"$0\" --service >>\"$1\" 2>&1", program, log.string()},
                                      {{"KORVO_LOG", "debug"}});
    ASSERT_TRUE(eventually([&] { return !owner_of(name).empty(); }));
    std::shared_ptr<NotificationCenter> app = client(identifier, bundle);
    app->add_request(reminder("reminder:later", "later", now_seconds() + 86400, json::object()));

    for (int start = 0; start < starts; ++start) {
        SCOPED_TRACE("start " + std::to_string(start));
        const std::uintmax_t log_from = fs::exists(log) ? fs::file_size(log) : 0;
        const std::string path = "/tasks/" + std::to_string(start);
        app->add_request(immediate("start-" + std::to_string(start), "Start", json{{"href", path}}));
        ASSERT_EQ(monitor.wait_for_count(static_cast<std::size_t>(start) + 1).size(),
                  static_cast<std::size_t>(start) + 1);
        daemon.click_newest();
        if (!requested(pages, path)) {
            const fs::path kept = fs::temp_directory_path() / ("korvo-click-start-" + std::to_string(::getpid()) + "-" +
                                                               std::to_string(start) + ".log");
            std::ifstream in(log);
            in.seekg(static_cast<std::streamoff>(log_from));
            std::ofstream(kept) << in.rdbuf();
            ADD_FAILURE() << "the app started by the click never loaded " << path << "; its log: " << kept.string();
            break;
        }
        const pid_t started = pid_of(identifier);
        ASSERT_GT(started, 0);
        ::kill(started, SIGTERM);
        ASSERT_TRUE(eventually([&] { return owner_of(identifier).empty(); })) << "the app did not end";
    }
    app->remove_all_pending_requests();
    app->pending_requests();
    service.stop();
}

TEST_F(ServiceTest, AnUpdatedBundleTakesOverTheRunningServiceAndAnIdleServiceEnds) {
    notifytest::PrivateSessionBus bus;
    const std::string identifier = "com.example.korvo.servicerestart";
    const fs::path bundle = home_ / "Restart.app";
    const auto make_bundle = [&](const fs::path& where) {
        fs::create_directories(where / "Contents" / "MacOS");
        fs::copy_file(SERVICE_PROGRAM, where / "Contents" / "MacOS" / notification_service_program);
        std::ofstream(where / "Contents" / "Info.plist")
            << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
               "<key>CFBundleIdentifier</key><string>"
            << identifier << "</string><key>CFBundleName</key><string>Restart</string></dict></plist>\n";
    };
    make_bundle(bundle);
    ASSERT_TRUE(change_authorization(identifier, authorization_authorized, default_notification_state_file()));
    const std::string name = notification_center_bus_name(identifier);

    std::shared_ptr<NotificationCenter> app = client(identifier, bundle);
    app->add_request(reminder("reminder:later", "later", now_seconds() + 86400, json::object()));
    ASSERT_EQ(app->pending_requests().size(), 1u);
    const std::string first_owner = owner_of(name);
    const pid_t service = pid_of(name);
    ASSERT_GT(service, 0);

    // The update swaps a new bundle into place; the app starting from it attaches its delegate.
    fs::rename(bundle, home_ / "Restart-old.app");
    make_bundle(bundle);
    app->set_delegate(
        NotificationDelegate{nullptr, [](const NotificationResponse&, const ResponseCompletion& done) { done(); }});
    EXPECT_TRUE(eventually([&] {
        const std::string owner = owner_of(name);
        return !owner.empty() && owner != first_owner;
    }));
    EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(service) + "/exe"),
              bundle / "Contents" / "MacOS" / notification_service_program);
    std::vector<NotificationRequest> pending = app->pending_requests();
    ASSERT_EQ(pending.size(), 1u) << "the restart lost a reminder";
    EXPECT_EQ(pending[0].identifier, "reminder:later");
    EXPECT_TRUE(fs::exists(notification_autostart_entry(identifier)));

    // Nothing pending, nothing on screen: the service ends and no longer starts at login.
    app->remove_all_pending_requests();
    EXPECT_TRUE(eventually([&] { return owner_of(name).empty(); }));
    EXPECT_FALSE(fs::exists(notification_autostart_entry(identifier)));
    // The app's next call starts it again.
    EXPECT_TRUE(app->pending_requests().empty());
    EXPECT_FALSE(owner_of(name).empty());
}

}  // namespace
