#!/usr/bin/env python3
"""A desktop notification service for tests.

Owns org.freedesktop.Notifications on the session bus (DBUS_SESSION_BUS_ADDRESS), records every
Notify and CloseNotification call, replaces a notification it still shows when asked to (and gives a new
id for one it no longer shows, as some daemons do), and offers a second interface, org.korvo.test.NotificationRecorder,
through which a test reads the records and makes the service emit ActionInvoked or NotificationClosed.
Prints "ready" on standard output once the name is owned.
"""
import json
import sys
import time

from gi.repository import Gio, GLib

INTROSPECTION = """
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" name="app_name" direction="in"/>
      <arg type="u" name="replaces_id" direction="in"/>
      <arg type="s" name="app_icon" direction="in"/>
      <arg type="s" name="summary" direction="in"/>
      <arg type="s" name="body" direction="in"/>
      <arg type="as" name="actions" direction="in"/>
      <arg type="a{sv}" name="hints" direction="in"/>
      <arg type="i" name="expire_timeout" direction="in"/>
      <arg type="u" name="id" direction="out"/>
    </method>
    <method name="CloseNotification">
      <arg type="u" name="id" direction="in"/>
    </method>
    <method name="GetCapabilities">
      <arg type="as" name="capabilities" direction="out"/>
    </method>
    <method name="GetServerInformation">
      <arg type="s" name="name" direction="out"/>
      <arg type="s" name="vendor" direction="out"/>
      <arg type="s" name="version" direction="out"/>
      <arg type="s" name="spec_version" direction="out"/>
    </method>
    <signal name="NotificationClosed">
      <arg type="u" name="id"/>
      <arg type="u" name="reason"/>
    </signal>
    <signal name="ActionInvoked">
      <arg type="u" name="id"/>
      <arg type="s" name="action_key"/>
    </signal>
  </interface>
  <interface name="org.korvo.test.NotificationRecorder">
    <method name="Notifications">
      <arg type="s" name="json" direction="out"/>
    </method>
    <method name="ClosedByClient">
      <arg type="s" name="json" direction="out"/>
    </method>
    <method name="InvokeAction">
      <arg type="u" name="id" direction="in"/>
      <arg type="s" name="action_key" direction="in"/>
    </method>
    <method name="Dismiss">
      <arg type="u" name="id" direction="in"/>
    </method>
  </interface>
</node>
"""

PATH = "/org/freedesktop/Notifications"
# What GetCapabilities answers: the first argument, a JSON list, or the usual three.
capabilities = json.loads(sys.argv[1]) if len(sys.argv) > 1 else ["actions", "body", "sound"]
notifications = []
closed_by_client = []
next_id = [1]
showing = set()


def plain(value):
    if isinstance(value, GLib.Variant):
        value = value.unpack()
    if isinstance(value, bytes):
        return value.decode("utf-8", "replace")
    return value


def on_call(connection, sender, path, interface, method, parameters, invocation):
    if interface == "org.freedesktop.Notifications":
        if method == "Notify":
            app_name, replaces_id, icon, summary, body, actions, hints, timeout = parameters.unpack()
            if replaces_id in showing:
                nid = replaces_id
            else:
                nid = next_id[0]
                next_id[0] += 1
            showing.add(nid)
            notifications.append({
                "id": nid, "sender": sender, "app_name": app_name, "replaces_id": replaces_id,
                "app_icon": icon, "summary": summary, "body": body, "actions": list(actions),
                "hints": {k: plain(v) for k, v in hints.items()}, "expire_timeout": timeout,
                "received_ms": time.time() * 1000.0,
            })
            invocation.return_value(GLib.Variant("(u)", (nid,)))
        elif method == "CloseNotification":
            (nid,) = parameters.unpack()
            closed_by_client.append(nid)
            showing.discard(nid)
            connection.emit_signal(None, PATH, "org.freedesktop.Notifications", "NotificationClosed",
                                   GLib.Variant("(uu)", (nid, 3)))
            invocation.return_value(None)
        elif method == "GetCapabilities":
            invocation.return_value(GLib.Variant("(as)", (capabilities,)))
        elif method == "GetServerInformation":
            invocation.return_value(GLib.Variant("(ssss)", ("test-notifications", "tests", "1", "1.2")))
        return
    if method == "Notifications":
        invocation.return_value(GLib.Variant("(s)", (json.dumps(notifications),)))
    elif method == "ClosedByClient":
        invocation.return_value(GLib.Variant("(s)", (json.dumps(closed_by_client),)))
    elif method == "InvokeAction":
        nid, key = parameters.unpack()
        connection.emit_signal(None, PATH, "org.freedesktop.Notifications", "ActionInvoked",
                               GLib.Variant("(us)", (nid, key)))
        invocation.return_value(None)
    elif method == "Dismiss":
        (nid,) = parameters.unpack()
        showing.discard(nid)
        connection.emit_signal(None, PATH, "org.freedesktop.Notifications", "NotificationClosed",
                               GLib.Variant("(uu)", (nid, 2)))
        invocation.return_value(None)


def main():
    node = Gio.DBusNodeInfo.new_for_xml(INTROSPECTION)
    connection = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    for interface in node.interfaces:
        connection.register_object(PATH, interface, on_call, None, None)
    loop = GLib.MainLoop()

    def acquired(*_):
        print("ready", flush=True)

    def lost(*_):
        print("name lost", file=sys.stderr, flush=True)
        loop.quit()

    Gio.bus_own_name_on_connection(connection, "org.freedesktop.Notifications",
                                   Gio.BusNameOwnerFlags.DO_NOT_QUEUE, acquired, lost)
    loop.run()


if __name__ == "__main__":
    main()
