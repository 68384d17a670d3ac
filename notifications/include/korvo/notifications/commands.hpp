#pragma once
// The six notification commands as the dispatcher calls them. Every one runs the availability check
// first and fails with "Notifications need Korvo to be running as an installed app." outside a bundle.
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>

#include "common/expected.hpp"
#include "korvo/notifications/reminder.hpp"

namespace korvo::notifications {

// korvo_notify: posts one notification at once, identified by the reminder's id.
common::result<void> notify(const Reminder& reminder);

// korvo_schedule_reminders: replaces every pending reminder with the future ones of the list
// (at most 60, in list order).
common::result<void> schedule_reminders(const std::vector<Reminder>& reminders);

// korvo_clear_reminders: removes every pending reminder; delivered notifications stay.
common::result<void> clear_reminders();

// korvo_request_notifications: asks for permission (the prompt shows only while undecided), then
// replies with the permission status read afterwards: "granted", "denied" or "default".
asio::awaitable<common::result<std::string>> request_notifications();

// korvo_notification_status: the current permission status text.
asio::awaitable<common::result<std::string>> notification_status();

// korvo_open_notification_settings: hands the system-settings address of this bundle to the
// application's opener (which starts the system opener and does not wait for it).
common::result<void> open_notification_settings(void (*open_address)(std::string_view address));

}  // namespace korvo::notifications
