#pragma once
// The one way the notification code connects to the session bus.
#include <gio/gio.h>

#include "common/expected.hpp"

namespace platform::freedesktop {

// A private connection of the caller's own: the process's shared one would end the process when the bus
// goes away, and this one does not. Fails with GLib's text when the bus cannot be reached.
common::result<GDBusConnection*> open_session_bus();

}  // namespace platform::freedesktop
