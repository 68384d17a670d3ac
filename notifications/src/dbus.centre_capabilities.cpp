// The notification service's owner: watched, asked what it can do before anything is sent to it,
// and started on a desktop that starts it on demand.
#include <memory>
#include <string>
#include <utility>

#include "common/log.hpp"
#include "dbus.centre_internal.hpp"

namespace platform::freedesktop {

// A new owner of the service name: what it can do is asked before anything is sent to it, and
// the notifications another owner showed are no longer its to click. Those this same owner showed
// for an earlier run are taken over once it has said what it can do.
void DbusNotificationCenter::on_service_appeared(GDBusConnection* bus, const gchar*, const gchar* owner,
                                                 gpointer self) {
    auto* center = static_cast<DbusNotificationCenter*>(self);
    center->service_owner_ = owner;
    center->capabilities_.reset();
    center->starting_service_ = false;
    const std::string server = std::string(g_dbus_connection_get_guid(bus)) + " " + owner;
    // A bus name is never given twice, so the owner's earlier notifications can only be an earlier
    // run's: this run has sent nothing to it yet.
    center->take_over_due_ = center->state_.shown_by == server && !center->state_.shown.empty();
    if (center->state_.shown_by != server) {
        center->state_.shown_by = server;
        forget_shown(*center);
    }
    auto* call = new CapabilitiesCall{center, ++center->service_generation_};
    g_dbus_connection_call(bus, service_name, service_path, service_interface, "GetCapabilities", nullptr,
                           G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, nullptr, on_capabilities_reply,
                           call);
}

void DbusNotificationCenter::on_service_vanished(GDBusConnection*, const gchar*, gpointer self) {
    auto* center = static_cast<DbusNotificationCenter*>(self);
    ++center->service_generation_;
    center->service_owner_.clear();
    center->capabilities_.reset();
    center->take_over_due_ = false;
    // Its notifications went with it (also when it was gone before this run began): none of them
    // can be clicked any more, and none may keep anyone waiting for a click.
    forget_shown(*center);
    // What is waiting stays waiting; a service that can be started on demand is asked to start.
    center->flush();
}

void DbusNotificationCenter::on_capabilities_reply(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<CapabilitiesCall> call(static_cast<CapabilitiesCall*>(data));
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    DbusNotificationCenter* center = call->center;
    if (call->generation != center->service_generation_) {  // asked of an owner that has gone since
        if (reply != nullptr) g_variant_unref(reply);
        g_clear_error(&error);
        return;
    }
    std::set<std::string> capabilities;
    if (reply != nullptr) {
        GVariantIter* items = nullptr;
        const gchar* item = nullptr;
        g_variant_get(reply, "(as)", &items);
        while (g_variant_iter_loop(items, "&s", &item)) capabilities.insert(item);
        g_variant_iter_free(items);
        g_variant_unref(reply);
    } else {
        // A service that cannot say what it does is sent the plainest form: no markup, no actions.
        common::log::warn("the notification service did not say what it can do: {}", error->message);
        g_error_free(error);
    }
    center->capabilities_ = std::move(capabilities);
    if (center->take_over_due_) {
        center->take_over_due_ = false;
        center->take_over_shown();
    }
    center->flush();
}

// A desktop that starts its notification service on demand gets the request to start it; where no
// service can be started, the requests wait for one to appear.
void DbusNotificationCenter::start_service() {
    if (starting_service_) return;
    starting_service_ = true;
    g_dbus_connection_call(
        bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "StartServiceByName",
        g_variant_new("(su)", service_name, 0u), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer self) {
            GError* error = nullptr;
            GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
            // Either way the name's owner, when one comes, is announced by the watch; a failure
            // (no service to start) leaves the requests waiting for it.
            if (reply != nullptr) g_variant_unref(reply);
            g_clear_error(&error);
            static_cast<DbusNotificationCenter*>(self)->starting_service_ = false;
        },
        this);
}

}  // namespace platform::freedesktop
