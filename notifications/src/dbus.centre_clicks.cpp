// Shown notifications: taken over from an earlier run, clicked (handed to the delegate) and closed.
// Signals count only from the service's current owner.
#include <algorithm>
#include <memory>
#include <string_view>
#include <vector>

#include "common/log.hpp"
#include "dbus.centre_internal.hpp"

namespace platform::freedesktop {

// The service tells some clients of a click or a close only the connection that posted the
// notification, and an earlier run's connection is gone. Each notification is posted again in its
// own place, quietly, which makes it this connection's without a second bubble.
void DbusNotificationCenter::take_over_shown() {
    for (const auto& [id, notification] : state_.shown) {
        const ServiceNotification content{notification.request_identifier,
                                          {},
                                          notification.title,
                                          notification.body,
                                          notification.user_info,
                                          notification.actions,
                                          /*sound=*/false};
        g_dbus_connection_call(bus_, service_name, service_path, service_interface, "Notify",
                               notify_parameters(content, id), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NO_AUTO_START,
                               -1, nullptr, on_take_over_reply, new TakeOverCall{this, service_generation_, id});
    }
}

void DbusNotificationCenter::on_take_over_reply(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<TakeOverCall> call(static_cast<TakeOverCall*>(data));
    DbusNotificationCenter* center = call->center;
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    guint32 id = 0;
    if (reply != nullptr) {
        g_variant_get(reply, "(u)", &id);
        g_variant_unref(reply);
    }
    // An owner that has gone since took its notifications along; they were forgotten then.
    if (call->generation != center->service_generation_) {
        g_clear_error(&error);
        return;
    }
    if (reply == nullptr) {
        // Whether it is still on screen cannot be known: it no longer waits for a click.
        common::log::info("the notification service did not take back notification {}: {}", call->id, error->message);
        g_error_free(error);
        if (center->state_.shown.erase(call->id) > 0) center->save();
        return;
    }
    if (id == call->id) return;
    // The service no longer had it (closed while no centre ran) and showed it anew: that bubble
    // goes again at once, and the entry with it.
    g_dbus_connection_call(center->bus_, service_name, service_path, service_interface, "CloseNotification",
                           g_variant_new("(u)", id), nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, nullptr, nullptr,
                           nullptr);
    if (center->state_.shown.erase(call->id) > 0) center->save();
}

// Signals are taken only from the current owner of the service name: anyone on the bus can send
// a signal that claims the service's interface.
bool DbusNotificationCenter::from_service(const gchar* sender) const {
    return sender != nullptr && !service_owner_.empty() && service_owner_ == sender;
}

void DbusNotificationCenter::on_action_invoked(GDBusConnection*, const gchar* sender, const gchar*, const gchar*,
                                               const gchar*, GVariant* parameters, gpointer self) {
    auto* center = static_cast<DbusNotificationCenter*>(self);
    if (!center->from_service(sender) || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) return;
    guint32 id = 0;
    const gchar* action = nullptr;
    g_variant_get(parameters, "(u&s)", &id, &action);
    auto shown = center->state_.shown.find(id);
    if (shown == center->state_.shown.end()) return;
    // Only the click and the buttons this notification was given: anything else the service reports
    // was never offered.
    const std::vector<NotificationAction>& offered = shown->second.actions;
    if (std::string_view(action) != default_action_identifier &&
        std::none_of(offered.begin(), offered.end(),
                     [action](const NotificationAction& button) { return button.identifier == action; }))
        return;
    NotificationResponse response{shown->second, action};
    // A clicked notification has done its work: it leaves the screen, as the desktop's services
    // do by themselves unless told otherwise (dunst does not when clicked from dunstctl), and
    // keeps nobody waiting for another click.
    center->state_.shown.erase(shown);
    center->save();
    g_dbus_connection_call(center->bus_, service_name, service_path, service_interface, "CloseNotification",
                           g_variant_new("(u)", id), nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, nullptr, nullptr,
                           nullptr);
    if (center->delegate_ && center->delegate_->did_receive) center->delegate_->did_receive(response, [] {});
}

void DbusNotificationCenter::on_notification_closed(GDBusConnection*, const gchar* sender, const gchar*, const gchar*,
                                                    const gchar*, GVariant* parameters, gpointer self) {
    auto* center = static_cast<DbusNotificationCenter*>(self);
    if (!center->from_service(sender) || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) return;
    guint32 id = 0;
    guint32 reason = 0;
    g_variant_get(parameters, "(uu)", &id, &reason);
    if (center->state_.shown.erase(id) > 0) center->save();
}

}  // namespace platform::freedesktop
