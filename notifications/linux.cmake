# The notifications on Linux: the session bus's notification service (`dbus.*`), reached in process or
# through the per-user service, with its state file and settings; the permission prompt in GTK (`gtk.*`),
# placed over the asking app's window by X11 (`x11.*`); the local calendar through the C library
# (`posix.*`).
pkg_check_modules(NOTIFY_GTK REQUIRED IMPORTED_TARGET gtk+-3.0)
pkg_check_modules(NOTIFY_GIO REQUIRED IMPORTED_TARGET gio-2.0)
pkg_check_modules(NOTIFY_X11 REQUIRED IMPORTED_TARGET x11)
# The centre's services: the bus, the state file, the settings, the service client and the calendar.
set(notifications_backend_sources
  src/dbus.centre.cpp
  src/dbus.centre_bus.cpp
  src/dbus.centre_capabilities.cpp
  src/dbus.centre_clicks.cpp
  src/dbus.centre_persistence.cpp
  src/dbus.centre_presentation.cpp
  src/dbus.centre_schedule.cpp
  src/dbus.service_client.cpp
  src/dbus.service_texts.cpp
  src/dbus.session_bus.cpp
  src/dbus.settings.cpp
  src/dbus.state.cpp
  src/posix.local_calendar.cpp
)
set(notifications_backend_libraries PkgConfig::NOTIFY_GIO)
# The desktop's centre put together with what it shows on screen: the permission prompt and the window
# it is placed over.
set(notifications_desktop_sources
  src/dbus.desktop_centre.cpp
  src/gtk.permission_prompt.cpp
  src/x11.process_window.cpp
)
set(notifications_desktop_libraries PkgConfig::NOTIFY_GTK PkgConfig::NOTIFY_GIO PkgConfig::NOTIFY_X11)
# The per-user service that keeps the centre while the app is closed, and the settings window the
# desktop opens for the app's settings address (its program is shipped in the bundle beside the app).
add_subdirectory(service)
