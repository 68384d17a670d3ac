// korvo_notify, korvo_schedule_reminders and korvo_clear_reminders. None waits for the centre: the
// requests are handed over and their outcome is not observed.
#include "common/log.hpp"
#include "korvo/notifications/availability.hpp"
#include "korvo/notifications/commands.hpp"
#include "korvo/notifications/content.hpp"

namespace korvo::notifications {

// The request's trigger is left unset, which sets it apart from the scheduled ones: the reminder's
// time is not checked against the clock here.
common::result<void> notify(const Host& host, const Reminder& reminder) {
    std::optional<std::string> identifier = bundle_identifier(host);
    if (!identifier) return common::fail(unavailable_message);
    std::shared_ptr<platform::NotificationCenter> center = host.center(*identifier);
    platform::NotificationRequest request;
    request.identifier = reminder.id;
    request.content = notification_content(reminder);
    // Logged before the request is moved into the centre, as its identifier cannot be relied on
    // afterwards.
    common::log::info("notification {}: handed to the notification centre", request.identifier);
    center->add_request(std::move(request));
    return {};
}

// An empty list, or one with nothing due later, ends like clear_reminders: the pending requests
// are removed and none is added.
common::result<void> schedule_reminders(const Host& host, const std::vector<Reminder>& reminders) {
    std::optional<std::string> identifier = bundle_identifier(host);
    if (!identifier) return common::fail(unavailable_message);
    std::shared_ptr<platform::NotificationCenter> center = host.center(*identifier);
    // One clock reading serves the selection from the whole list, so two reminders are not judged
    // against different times.
    const double now_ms = wall_clock_now_ms();
    // Every new request is built before the old ones are removed, so an exception while building
    // leaves the pending set as it was.
    std::vector<platform::NotificationRequest> requests;
    for (const Reminder* reminder : future_reminders(reminders, now_ms))
        requests.push_back(scheduled_request(*reminder));
    // The whole pending set is replaced: the page always sends its complete list.
    center->remove_all_pending_requests();
    common::log::info("reminders: {} of the {} given are due later and replace the pending ones", requests.size(),
                      reminders.size());
    for (platform::NotificationRequest& request : requests) center->add_request(std::move(request));
    return {};
}

// Fails only without a bundle; the removal itself reports nothing back here.
common::result<void> clear_reminders(const Host& host) {
    std::optional<std::string> identifier = bundle_identifier(host);
    if (!identifier) return common::fail(unavailable_message);
    host.center(*identifier)->remove_all_pending_requests();
    common::log::info("reminders: every pending one removed");
    return {};
}

}  // namespace korvo::notifications
