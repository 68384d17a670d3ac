/*
 * Looks up the session bus address and opens a new message bus connection to it, blocking until
 * the handshake ends. On success the caller owns the one reference and has to close and unref it.
 */
#include "dbus.session_bus.hpp"

#include <string>

namespace platform::freedesktop {

common::result<GDBusConnection*> open_session_bus() {
    GError* error = nullptr;
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    GDBusConnection* bus = nullptr;
    if (address != nullptr) {
        bus =
            g_dbus_connection_new_for_address_sync(address,
                                                   GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                                   nullptr, nullptr, &error);
        g_free(address);
    }
    // Covers both failures, a missing address and a refused connection. The message is copied into
    // a string before the error that owns it is freed.
    if (bus == nullptr) {
        std::string failure = error != nullptr ? error->message : "no session bus address";
        g_clear_error(&error);
        return common::fail(std::move(failure));
    }
    g_dbus_connection_set_exit_on_close(bus, FALSE);
    return bus;
}

}  // namespace platform::freedesktop
