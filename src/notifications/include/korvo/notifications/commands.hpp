#pragma once
// The six notification commands as the dispatcher calls them. Every one runs the availability check
// first and fails with "Notifications need Korvo to be running as an installed app." outside a bundle.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>

#include "common/expected.hpp"
#include "korvo/notifications/reminder.hpp"
#include "platform/bundle.hpp"
#include "platform/notification_center.hpp"

namespace korvo::notifications {

// What the commands need of the application: the application hands in the platform's, a test its own
// stand-ins, so that the commands' rules run without a window shell behind them.
struct Host {
    // The running bundle, read afresh at every call; absent when the process does not run from one.
    std::function<std::optional<platform::Bundle>()> running_bundle;
    // The notification centre that speaks for the bundle with this identifier.
    std::function<std::shared_ptr<platform::NotificationCenter>(std::string_view bundle_identifier)> center;
    // Starts the system opener on an address (its one argument, never a shell) and does not wait for it.
    std::function<void(std::string_view address)> open_address;
};

// The availability check against the host's bundle: its identifier when it has a non-empty one.
std::optional<std::string> bundle_identifier(const Host& host);

// korvo_notify: posts one notification at once, identified by the reminder's id.
common::result<void> notify(const Host& host, const Reminder& reminder);

// korvo_schedule_reminders: replaces every pending reminder with the future ones of the list
// (at most 60, in list order).
common::result<void> schedule_reminders(const Host& host, const std::vector<Reminder>& reminders);

// korvo_clear_reminders: removes every pending reminder; delivered notifications stay.
common::result<void> clear_reminders(const Host& host);

// korvo_request_notifications: asks for permission (the prompt shows only while undecided), then
// replies with the permission status read afterwards: "granted", "denied" or "default". The task keeps
// its own copy of the host.
asio::awaitable<common::result<std::string>> request_notifications(Host host);

// korvo_notification_status: the current permission status text.
asio::awaitable<common::result<std::string>> notification_status(Host host);

// korvo_open_notification_settings: hands the system-settings address of this bundle to the host's opener.
common::result<void> open_notification_settings(const Host& host);

}  // namespace korvo::notifications
