#!/usr/bin/python3
# A window in a process of its own that offers one file as text/uri-list when dragged, for the drag
# tests. Usage: drag_source.py FILE X Y SIZE
# Prints one line per event on standard output: "ready" once the window is on screen, "accepted" once
# per drag when a target under the pointer has agreed to copy, "asked" when a target reads the file
# list, "end" when the drag is over.
import os
import sys

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, GLib, Gtk

path, x, y, size = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
uri = GLib.filename_to_uri(os.path.abspath(path))


def say(word):
    print(word, flush=True)


window = Gtk.Window(title="drag source")
window.set_decorated(False)
window.move(x, y)
window.set_default_size(size, size)
handle = Gtk.EventBox()
handle.add(Gtk.Label(label="drag me"))
window.add(handle)
handle.drag_source_set(Gdk.ModifierType.BUTTON1_MASK,
                       [Gtk.TargetEntry.new("text/uri-list", Gtk.TargetFlags.OTHER_APP, 0)], Gdk.DragAction.COPY)


# The target's answer to each position message lands in the context; nothing announces it, so it is
# looked at while the drag lasts.
current = {"context": None}


def watch(context):
    if current["context"] is not context:
        return False
    if context.get_dest_window() is not None and context.get_selected_action() == Gdk.DragAction.COPY:
        say("accepted")
        return False
    return True


def on_begin(_widget, context):
    current["context"] = context
    GLib.timeout_add(10, watch, context)


def on_end(_widget, _context):
    current["context"] = None
    say("end")


def on_data_get(_widget, _context, data, _info, _time):
    data.set_uris([uri])
    say("asked")


handle.connect("drag-begin", on_begin)
handle.connect("drag-end", on_end)
handle.connect("drag-data-get", on_data_get)
window.connect("map-event", lambda *_: say("ready"))
window.connect("destroy", Gtk.main_quit)
window.show_all()
Gtk.main()
