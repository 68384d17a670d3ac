// The centre's own connection to the session bus, the settings object offered on it, and the
// centre's name, taken once the centre listens to the desktop's notification service.
#include "common/log.hpp"
#include "dbus.centre_internal.hpp"
#include "dbus.session_bus.hpp"
#include "korvo/notifications/dbus.settings.hpp"

namespace platform::freedesktop {

bool DbusNotificationCenter::connect() {
    if (bus_ != nullptr) return true;
    common::result<GDBusConnection*> bus = open_session_bus();
    if (!bus) {
        common::log::warn("could not reach the session bus: {}", bus.error().text);
        return false;
    }
    bus_ = *bus;
    // The service's owner and its signals are asked for before the centre takes its name: whoever acts
    // once the name is there (a click handed over from an earlier run) finds both in place, as the bus
    // answers one connection's requests in order.
    watch_ = g_bus_watch_name_on_connection(bus_, service_name, G_BUS_NAME_WATCHER_FLAGS_NONE, on_service_appeared,
                                            on_service_vanished, this, nullptr);
    action_subscription_ =
        g_dbus_connection_signal_subscribe(bus_, service_name, service_interface, "ActionInvoked", service_path,
                                           nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_action_invoked, this, nullptr);
    closed_subscription_ =
        g_dbus_connection_signal_subscribe(bus_, service_name, service_interface, "NotificationClosed", service_path,
                                           nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_notification_closed, this, nullptr);
    offer_settings();
    return true;
}

// The settings window reads and changes the permission through the centre while it runs.
void DbusNotificationCenter::offer_settings() {
    static const char* xml =
        "<node><interface name='org.korvo.NotificationCenter.Settings'>"
        "<method name='GetAuthorization'><arg type='x' name='status' direction='out'/></method>"
        "<method name='SetAuthorization'><arg type='x' name='status' direction='in'/></method>"
        "</interface></node>";
    static GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(xml, nullptr);
    static const GDBusInterfaceVTable vtable = {on_settings_call, nullptr, nullptr, {}};
    GError* error = nullptr;
    settings_object_ = g_dbus_connection_register_object(bus_, notification_center_object_path, node->interfaces[0],
                                                         &vtable, this, nullptr, &error);
    if (settings_object_ == 0) {
        common::log::warn("could not offer the notification settings: {}", error->message);
        g_clear_error(&error);
        return;
    }
    if (options_.serve) options_.serve(bus_);
    const std::string name = notification_center_bus_name(options_.bundle_identifier);
    GVariant* reply =
        g_dbus_connection_call_sync(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                    "RequestName", g_variant_new("(su)", name.c_str(), 4u /* do not queue */),
                                    G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
    guint32 outcome = 0;
    if (reply != nullptr) {
        g_variant_get(reply, "(u)", &outcome);
        g_variant_unref(reply);
    }
    if (outcome != 1 /* primary owner */) {
        refused_ = true;
        common::log::warn("could not take the name {}: {}", name,
                          error != nullptr ? error->message : "another centre holds it");
    }
    g_clear_error(&error);
}

void DbusNotificationCenter::on_settings_call(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                              const gchar* method, GVariant* parameters,
                                              GDBusMethodInvocation* invocation, gpointer self) {
    auto* center = static_cast<DbusNotificationCenter*>(self);
    if (g_strcmp0(method, "GetAuthorization") == 0) {
        g_dbus_method_invocation_return_value(
            invocation, g_variant_new("(x)", static_cast<gint64>(center->state_.authorization_status)));
        return;
    }
    gint64 status = 0;
    g_variant_get(parameters, "(x)", &status);
    if (status < authorization_not_determined || status > authorization_ephemeral) {
        g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS,
                                              "no such permission: %" G_GINT64_FORMAT, status);
        return;
    }
    if (center->state_.authorization_status != status) {
        center->state_.authorization_status = status;
        center->save();
    }
    g_dbus_method_invocation_return_value(invocation, nullptr);
}

void DbusNotificationCenter::disconnect() {
    if (bus_ == nullptr) return;
    if (settings_object_ != 0) g_dbus_connection_unregister_object(bus_, settings_object_);
    g_dbus_connection_signal_unsubscribe(bus_, action_subscription_);
    g_dbus_connection_signal_unsubscribe(bus_, closed_subscription_);
    g_bus_unwatch_name(watch_);
    // Notifications handed to the bus just before the centre stopped still go out.
    g_dbus_connection_flush_sync(bus_, nullptr, nullptr);
    g_dbus_connection_close_sync(bus_, nullptr, nullptr);
    g_object_unref(bus_);
    bus_ = nullptr;
}

}  // namespace platform::freedesktop
