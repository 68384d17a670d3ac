// Requests waiting for their wall-clock time, and the one timer for the earliest of them.
#include <chrono>
#include <limits>
#include <utility>

#include "common/log.hpp"
#include "dbus.centre_internal.hpp"

namespace platform::freedesktop {
namespace {

// A wall-clock reading is re-checked at least this often, so that a change of clock or time zone
// is noticed while a request waits.
constexpr std::int64_t longest_wait_ms = 10'000;

std::int64_t wall_clock_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

void DbusNotificationCenter::add(NotificationRequest request) {
    if (!is_granted(state_.authorization_status)) {
        common::log::info("notification {} not taken: notifications are not allowed", request.identifier);
        return;
    }
    if (!request.trigger) {
        present(std::move(request));
        return;
    }
    // A request with the identifier of one still waiting takes its place.
    std::erase_if(state_.pending,
                  [&](const NotificationRequest& waiting) { return waiting.identifier == request.identifier; });
    state_.pending.push_back(std::move(request));
    save();
    reschedule();
}

// Shows every pending request whose wall-clock reading has been reached, in the order they were
// added, and arms the timer for the earliest of the rest.
void DbusNotificationCenter::reschedule() {
    if (timer_ != nullptr) {
        g_source_destroy(timer_);
        g_source_unref(timer_);
        timer_ = nullptr;
    }
    const std::int64_t now_ms = wall_clock_ms();
    std::vector<NotificationRequest> due;
    std::vector<NotificationRequest> waiting;
    std::optional<std::int64_t> earliest_ms;
    for (NotificationRequest& request : state_.pending) {
        std::optional<std::int64_t> moment = local_moment(request.trigger->components);
        if (!moment) {
            common::log::warn("notification {} dropped: its date cannot be placed on the clock", request.identifier);
            continue;
        }
        std::int64_t moment_ms = 0;
        // A moment too far to count in milliseconds is never reached.
        if (__builtin_mul_overflow(*moment, std::int64_t{1000}, &moment_ms)) {
            moment_ms =
                *moment < 0 ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
        }
        if (moment_ms <= now_ms) {
            due.push_back(std::move(request));
        } else {
            if (!earliest_ms || moment_ms < *earliest_ms) earliest_ms = moment_ms;
            waiting.push_back(std::move(request));
        }
    }
    const bool changed = waiting.size() != state_.pending.size();
    state_.pending = std::move(waiting);
    if (changed) save();
    for (NotificationRequest& request : due) present(std::move(request));
    if (!earliest_ms) return;
    const std::int64_t wait_ms = *earliest_ms - now_ms < longest_wait_ms ? *earliest_ms - now_ms : longest_wait_ms;
    timer_ = g_timeout_source_new(static_cast<guint>(wait_ms));
    g_source_set_callback(
        timer_,
        [](gpointer self) -> gboolean {
            auto* center = static_cast<DbusNotificationCenter*>(self);
            // The source is finished once this returns; reschedule must not destroy it again.
            g_source_unref(center->timer_);
            center->timer_ = nullptr;
            center->reschedule();
            return G_SOURCE_REMOVE;
        },
        this, nullptr);
    g_source_attach(timer_, context_);
}

}  // namespace platform::freedesktop
