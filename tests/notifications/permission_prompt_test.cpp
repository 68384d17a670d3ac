// The first permission request puts a real GTK dialog on screen; the test answers it with the
// keyboard through the X server (xdotool), as a user would, and the centre keeps the decision.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "bus_fixture.hpp"
#include "korvo/notifications/dbus.centre.hpp"
#include "korvo/notifications/gtk.permission_prompt.hpp"
#include "process.hpp"
#include "x11.window_search.hpp"

namespace {

namespace fs = std::filesystem;

// Runs GTK's loop on this (the main) thread until `future` is ready; false if it never was.
template <class T>
bool run_loop_until(std::future<T>& future) {
    // The steady clock cannot be set, so a change of the system time neither shortens nor
    // stretches the 60 seconds.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (future.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
        if (std::chrono::steady_clock::now() > limit) return false;
        // FALSE makes the iteration return at once when no event is pending. A blocking one could
        // sleep past both the future becoming ready and the limit, as neither wakes GTK's loop.
        g_main_context_iteration(nullptr, FALSE);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Finds the prompt by its title, gives it the keyboard focus and presses the button's mnemonic: what
// went wrong, or nothing.
std::future<std::string> answer_prompt_with(const std::string& keys) {
    // The async policy is needed: a deferred task would first run in get(), after the loop that
    // waits for its effect. `keys` is copied because the caller's string may be gone before the
    // thread reads it.
    return std::async(std::launch::async, [keys]() -> std::string {
        std::string title = "^";
        title.append(platform::permission_prompt_title).append("$");
        const testsupport::WindowSearch prompt = testsupport::visible_windows(title);
        // Two prompts are as wrong as none, since the keys could then go to the wrong one; the
        // message gives the count found.
        if (prompt.windows.size() != 1) {
            std::string failure = "prompts on screen: ";
            failure.append(std::to_string(prompt.windows.size())).append(" ").append(prompt.failure);
            return failure;
        }
        // One xdotool call chains both commands, and --sync holds back the key press until the
        // focus has really moved to the prompt.
        const testsupport::ProcessOutcome pressed = testsupport::run_process(
            {"/usr/bin/xdotool", "windowfocus", "--sync", prompt.windows.front(), "key", keys});
        if (pressed.exit_status == 0) return "";
        std::string failure = "xdotool key ";
        failure.append(keys).append(": ").append(pressed.err);
        return failure;
    });
}

// Each parameter pairs the key chord to press with the status the centre must report afterwards.
class PromptTest : public ::testing::TestWithParam<std::pair<const char*, platform::AuthorizationStatus>> {};

TEST_P(PromptTest, TheAnswerOnScreenIsKeptAndNotAskedAgain) {
    if (!gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "no display";
    notifytest::PrivateSessionBus bus;
    const fs::path dir = fs::temp_directory_path() / ("notify-prompt-" + std::to_string(::getpid()));
    // A state file left in this directory could already hold a decision, and then no prompt would
    // appear.
    fs::remove_all(dir);

    platform::DbusNotificationCenterOptions options;
    options.bundle_identifier = "com.example.prompt";
    options.app_name = "Korvo";
    options.state_file = dir / "state.json";
    options.prompt = platform::gtk_permission_prompt();
    auto center = platform::start_dbus_notification_center(options);

    // The promise is shared with the callback, so an answer that arrives after the test has left
    // early still finds it alive.
    auto granted = std::make_shared<std::promise<bool>>();
    std::future<bool> answer = granted->get_future();
    center->request_authorization(6, [granted](bool ok, const std::optional<std::string>&) { granted->set_value(ok); });
    // The search runs on its own thread because the dialog needs this thread's GTK loop, started
    // on the next line, to be drawn and to take the keys.
    std::future<std::string> keyboard = answer_prompt_with(GetParam().first);
    ASSERT_TRUE(run_loop_until(answer)) << "the prompt was never answered";
    EXPECT_EQ(keyboard.get(), "");
    EXPECT_EQ(answer.get(), GetParam().second == platform::authorization_authorized);

    // This blocks without running GTK's loop, so the settings must arrive without its help.
    // `center` is captured by reference, so the later call asks the second centre.
    auto status = [&] {
        auto settings = std::make_shared<std::promise<platform::AuthorizationStatus>>();
        center->get_notification_settings(
            [settings](const platform::NotificationSettings& s) { settings->set_value(s.authorization_status); });
        return settings->get_future().get();
    };
    EXPECT_EQ(status(), GetParam().second);

    // Decided: a new centre on the same state answers at once, with no dialog on screen.
    center.reset();
    // The options still carry the prompt, so a centre that had lost the decision could ask again.
    center = platform::start_dbus_notification_center(options);
    auto again = std::make_shared<std::promise<bool>>();
    std::future<bool> second = again->get_future();
    center->request_authorization(6, [again](bool ok, const std::optional<std::string>&) { again->set_value(ok); });
    // No keyboard thread runs this time: a second dialog would stay unanswered until the limit and
    // fail here.
    ASSERT_TRUE(run_loop_until(second));
    EXPECT_EQ(second.get(), GetParam().second == platform::authorization_authorized);
    // GTK lists hidden toplevels too, so this also requires that the first dialog was destroyed.
    // The caller owns the list but not the windows in it.
    GList* toplevels = gtk_window_list_toplevels();
    EXPECT_EQ(g_list_length(toplevels), 0u) << "a dialog is on screen although the user already decided";
    g_list_free(toplevels);
    EXPECT_EQ(status(), GetParam().second);
    center.reset();
    fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Answers, PromptTest,
                         ::testing::Values(std::make_pair("alt+a", platform::authorization_authorized),
                                           std::make_pair("alt+d", platform::authorization_denied)),
                         [](const auto& info) {
                             // The returned text ends the test's name in place of an index, as in
                             // PromptTest.TheAnswerOnScreenIsKeptAndNotAskedAgain/Allow.
                             return info.param.second == platform::authorization_authorized ? std::string("Allow")
                                                                                            : std::string("DontAllow");
                         });

}  // namespace
