#pragma once
// The notification centre's delegate: notifications show while the app is in front, and a click
// brings the main window forward and opens the notification's link there when it stays on the
// page's scheme and host.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "korvo/notifications/centre.hpp"
#include "shell/app.hpp"
#include "webstd/url.hpp"

namespace korvo::notifications {

// Brings the application's main window forward, creating it again if needed. The application hands
// it over with attach(), so that this library needs nothing of the application's own.
using ShowMainWindow = void (*)(const shell::App& app);
// Main thread: what a press of one of a notification's buttons does; the click on the notification itself
// always brings the main window forward. Handed over with attach() for the same reason.
using PerformAction = void (*)(const shell::App& app, const platform::NotificationResponse& response);

// Keeps the application handle, how to show its main window and what the buttons do (the first ones
// given win); then, when running from a bundle, makes `centre` the one every notification command and
// notice uses and installs the delegate on it. Whoever builds the application chooses the centre (none
// outside a bundle). Called first thing by the set-up hook.
void attach(const shell::App& app, std::shared_ptr<platform::NotificationCenter> centre,
            ShowMainWindow show_main_window, PerformAction perform_action = nullptr);

// The centre handed to attach inside a bundle, if any.
std::shared_ptr<platform::NotificationCenter> attached_centre();

// The application handle kept by attach, if it has run.
const shell::App* attached_app();

// Main thread: shows the main window with the function given to attach(), if it has run.
void show_attached_main_window(const shell::App& app);

// The delegate's two functions.
void will_present(const platform::DeliveredNotification& notification, platform::PresentationCompletion completion);
void did_receive(const platform::NotificationResponse& response, platform::ResponseCompletion completion);

// The link a notification carries: its user information's "href" when that is a text.
std::optional<std::string> notification_link(const platform::DeliveredNotification& notification);

// Where a click with `link` leads from the page at `current_url`: the link resolved against it, when
// that keeps the scheme and the host (ports aside) and changes the path; otherwise nowhere.
std::optional<webstd::Url> click_destination(std::string_view current_url, std::string_view link);

// Main thread: brings the main window forward with the function given to attach() and opens the
// link there when click_destination allows it.
void open_from_notification(const shell::App& app, std::optional<std::string> link);

}  // namespace korvo::notifications
