// The app's notification settings address, opened through the system opener (xdg-open) on a desktop
// where the notification centre's program is registered as its handler, shows the settings window;
// its switch, worked with the keyboard through the X server, changes the permission both ways —
// through the running centre, or in the state file when no centre runs.
#include <gtest/gtest.h>
#include <gio/gio.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <signal.h>
#include <thread>

#include "bus_fixture.hpp"
#include "korvo/notifications/dbus.centre.hpp"
#include "korvo/notifications/dbus.settings.hpp"
#include "process.hpp"
#include "x11.window_search.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace platform;

constexpr const char* bundle = "com.example.settings-window";

std::string output_of(const std::string& command) {
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char chunk[512];
        while (std::size_t n = std::fread(chunk, 1, sizeof chunk, pipe)) out.append(chunk, n);
        ::pclose(pipe);
    }
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

template <class Ready>
bool eventually(Ready ready) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!ready()) {
        if (std::chrono::steady_clock::now() > limit) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// The settings window of the bundle, once it is on screen (its X window id); there is only ever one.
std::string settings_window() {
    std::string title = "^";
    title.append(bundle).append(" — Notifications$");
    const testsupport::WindowSearch found = testsupport::visible_windows(title);
    if (found.windows.size() == 1) return found.windows.front();
    ADD_FAILURE() << found.windows.size() << " settings windows on screen " << found.failure;
    return "";
}

void press_switch(const std::string& window) {
    ASSERT_EQ(std::system(("xdotool windowfocus --sync " + window + " key space").c_str()), 0);
}

// Ends the window's program and waits until the window is gone, so that the next case finds only its own.
void close_window(const std::string& window) {
    const std::string pid = output_of("xdotool getwindowpid " + window);
    ASSERT_FALSE(pid.empty());
    ::kill(std::stoi(pid), SIGTERM);
    EXPECT_TRUE(eventually([&] {
        return testsupport::run_process({"/usr/bin/xdotool", "getwindowname", window}).exit_status != 0;
    })) << "the settings window stayed after its program was ended";
}

class SettingsWindowTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        bus_ = new notifytest::PrivateSessionBus();
        // This user's desktop, for the test alone: the handler registration and the state live here.
        home_ = fs::temp_directory_path() / ("settings-window-" + std::to_string(::getpid()));
        fs::remove_all(home_);
        for (const char* part : {"data", "config", "state"}) fs::create_directories(home_ / part);
        ::setenv("XDG_DATA_HOME", (home_ / "data").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (home_ / "config").c_str(), 1);
        ::setenv("XDG_STATE_HOME", (home_ / "state").c_str(), 1);
        // No desktop session: xdg-open and xdg-mime read the associations of the files above.
        ::unsetenv("XDG_CURRENT_DESKTOP");
        ::unsetenv("DESKTOP_SESSION");
    }
    static void TearDownTestSuite() {
        delete bus_;
        fs::remove_all(home_);
    }

    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no display";
        fs::remove_all(default_notification_state_file().parent_path());
    }

    void write_status(AuthorizationStatus status) {
        const fs::path file = default_notification_state_file();
        fs::create_directories(file.parent_path());
        std::ofstream(file)
            << json{{"bundles", {{bundle, {{"authorizationStatus", status}, {"pending", json::array()}}}}}}.dump();
    }

    AuthorizationStatus file_status() {
        std::ifstream in(default_notification_state_file());
        return json::parse(in)["bundles"][bundle]["authorizationStatus"].get<AuthorizationStatus>();
    }

    static AuthorizationStatus status_of(NotificationCenter& center) {
        std::promise<AuthorizationStatus> answer;
        center.get_notification_settings(
            [&](const NotificationSettings& s) { answer.set_value(s.authorization_status); });
        return answer.get_future().get();
    }

    static std::string address() { return std::string(settings_address_prefix) + bundle; }

    static notifytest::PrivateSessionBus* bus_;
    static fs::path home_;
};

notifytest::PrivateSessionBus* SettingsWindowTest::bus_ = nullptr;
fs::path SettingsWindowTest::home_;

TEST_F(SettingsWindowTest, TheOpenerShowsTheWindowWhoseSwitchChangesTheRunningCentresPermissionBothWays) {
    // The user's own associations stay as they are; registering twice is registering once.
    std::ofstream(home_ / "config" / "mimeapps.list") << "[Default Applications]\ntext/plain=editor.desktop;\n";
    ASSERT_TRUE(register_settings_handler(SETTINGS_PROGRAM));
    ASSERT_TRUE(register_settings_handler(SETTINGS_PROGRAM));
    EXPECT_EQ(output_of("xdg-mime query default x-scheme-handler/x-apple.systempreferences"),
              "korvo-notification-settings.desktop");
    EXPECT_EQ(
        output_of("grep -c '^text/plain=editor.desktop;$' '" + (home_ / "config" / "mimeapps.list").string() + "'"),
        "1");

    write_status(authorization_denied);  // the user once said "Don't Allow"
    DbusNotificationCenterOptions options;
    options.bundle_identifier = bundle;
    options.app_name = "Settings Test";
    options.state_file = default_notification_state_file();
    std::shared_ptr<NotificationCenter> center = start_dbus_notification_center(options);
    ASSERT_EQ(status_of(*center), authorization_denied);

    testsupport::ChildProcess opener({"xdg-open", address()});
    const std::string window = settings_window();
    ASSERT_FALSE(window.empty()) << "no settings window came up";
    press_switch(window);
    EXPECT_TRUE(eventually([&] { return status_of(*center) == authorization_authorized; }));
    press_switch(window);
    EXPECT_TRUE(eventually([&] { return status_of(*center) == authorization_denied; }));
    press_switch(window);
    EXPECT_TRUE(eventually([&] { return status_of(*center) == authorization_authorized; }));
    close_window(window);
    center.reset();
    EXPECT_EQ(file_status(), authorization_authorized) << "the centre kept what the window set";
}

TEST_F(SettingsWindowTest, WithoutARunningCentreTheWindowChangesTheStateTheNextCentreReads) {
    write_status(authorization_denied);
    testsupport::ChildProcess program({SETTINGS_PROGRAM, "--settings", address()});
    const std::string window = settings_window();
    ASSERT_FALSE(window.empty());
    press_switch(window);
    EXPECT_TRUE(eventually([&] { return file_status() == authorization_authorized; }));
    close_window(window);

    DbusNotificationCenterOptions options;
    options.bundle_identifier = bundle;
    options.state_file = default_notification_state_file();
    std::shared_ptr<NotificationCenter> center = start_dbus_notification_center(options);
    EXPECT_EQ(status_of(*center), authorization_authorized);
}

TEST(SettingsAddress, IdentifierAndBusName) {
    EXPECT_EQ(settings_address_identifier(std::string(settings_address_prefix) + "com.vantrelosium.korvo.mac"),
              "com.vantrelosium.korvo.mac");
    EXPECT_FALSE(settings_address_identifier(settings_address_prefix));
    EXPECT_FALSE(settings_address_identifier("https://example.com/?id=com.example"));
    EXPECT_EQ(notification_center_bus_name("com.vantrelosium.korvo.mac"),
              "org.korvo.NotificationCenter.app_com_2Evantrelosium_2Ekorvo_2Emac");
    // Whatever the identifier holds, the name is one the bus accepts.
    for (const std::string& identifier : {std::string("9 lives/ü"), std::string(400, 'x'), std::string("a..b")}) {
        EXPECT_TRUE(g_dbus_is_name(notification_center_bus_name(identifier).c_str())) << identifier;
    }
}

}  // namespace
