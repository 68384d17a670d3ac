// What the centre holds, written to its state file and reported to whoever watches.
#include "common/log.hpp"
#include "dbus.centre_internal.hpp"

namespace platform::freedesktop {

void DbusNotificationCenter::forget_shown(DbusNotificationCenter& center) {
    if (center.state_.shown.empty()) return;
    center.state_.shown.clear();
    center.save();
}

// Changes that come together (a whole new pending set) are written once, after the work already
// queued; whatever is still unwritten when the centre stops is written then.
void DbusNotificationCenter::save() {
    if (save_pending_) return;
    save_pending_ = true;
    post([this] {
        if (!save_pending_) return;
        save_pending_ = false;
        write_state();
    });
}

void DbusNotificationCenter::write_state(bool start_over) {
    // The state belongs to the process that holds the name.
    if (refused_ && options_.name_refused) return;
    common::result<void> saved =
        save_notification_state(options_.state_file, options_.bundle_identifier, state_, start_over);
    if (!saved) common::log::warn("could not keep the notification state: {}", saved.error().text);
    report_activity();
}

void DbusNotificationCenter::report_activity() {
    if (!options_.activity) return;
    options_.activity(NotificationCenterActivity{state_.authorization_status, state_.pending.size(),
                                                 state_.undelivered.size(), state_.shown.size()});
}

}  // namespace platform::freedesktop
