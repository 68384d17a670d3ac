/*
 * Turns reminders into notification requests and picks those still to come. scheduled_request
 * builds on notification_content and adds the identifier, thread and one-time calendar trigger.
 */
#include "korvo/notifications/content.hpp"

#include <ctime>

namespace korvo::notifications {

platform::NotificationContent notification_content(const Reminder& reminder) {
    platform::NotificationContent content;
    content.title = reminder.title;
    content.body = reminder.body;
    content.default_sound = true;
    // The "href" key is the one notification_link looks up.
    if (reminder.href) content.user_info = nlohmann::json{{"href", *reminder.href}};
    return content;
}

platform::NotificationRequest scheduled_request(const Reminder& reminder) {
    platform::NotificationRequest request;
    request.identifier = reminder_identifier_prefix + reminder.id;
    request.content = notification_content(reminder);
    request.content.thread_identifier = reminder_thread_identifier;
    // fireAt is in milliseconds and the date conversion takes seconds: 1500 becomes 1.5.
    request.trigger = platform::CalendarTrigger{
        platform::local_date_components(reminder.fireAt / 1000.0, reminder_date_units), /*repeats=*/false};
    return request;
}

double wall_clock_now_ms() {
    std::timespec now{};
    if (std::timespec_get(&now, TIME_UTC) != TIME_UTC || now.tv_sec < 0) return 0;
    // 2 seconds and 500,000,000 nanoseconds give 2500 ms.
    return (static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9) * 1000.0;
}

// Keeps the input order, so past the limit the later entries are dropped, whatever their times.
// The pointers lead into the caller's vector and are valid only while it stays unchanged.
std::vector<const Reminder*> future_reminders(const std::vector<Reminder>& reminders, double now_ms) {
    std::vector<const Reminder*> kept;
    for (const Reminder& reminder : reminders) {
        if (kept.size() == pending_reminder_limit) break;
        // A NaN compares false and is skipped like a past time.
        if (reminder.fireAt > now_ms) kept.push_back(&reminder);
    }
    return kept;
}

}  // namespace korvo::notifications
