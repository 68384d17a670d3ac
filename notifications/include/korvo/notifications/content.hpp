#pragma once
// What a reminder becomes in the notification centre: its content, and the pending request of a
// scheduled reminder with its calendar trigger.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "korvo/notifications/centre.hpp"
#include "korvo/notifications/reminder.hpp"

namespace korvo::notifications {

inline constexpr const char* reminder_thread_identifier = "lineup-reminders";
inline constexpr const char* reminder_identifier_prefix = "reminder:";
// Year, month, day, hour, minute and second.
inline constexpr std::uint64_t reminder_date_units = platform::calendar_unit_year | platform::calendar_unit_month |
                                                     platform::calendar_unit_day | platform::calendar_unit_hour |
                                                     platform::calendar_unit_minute | platform::calendar_unit_second;
static_assert(reminder_date_units == 252);
inline constexpr std::size_t pending_reminder_limit = 60;

// Title, body, the default sound and, when the reminder has a link, the user information {"href": link}.
platform::NotificationContent notification_content(const Reminder& reminder);

// Identifier "reminder:" + id, the content in the thread "lineup-reminders", and a calendar trigger
// for fireAt's second in local time.
platform::NotificationRequest scheduled_request(const Reminder& reminder);

// Milliseconds since 1970-01-01 00:00:00 UTC with the clock's fraction; 0 before 1970.
double wall_clock_now_ms();

// The reminders strictly later than `now_ms`, in list order, stopping at the 60th.
std::vector<const Reminder*> future_reminders(const std::vector<Reminder>& reminders, double now_ms);

}  // namespace korvo::notifications
