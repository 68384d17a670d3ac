# The platform on Linux: the process and its files through the kernel's calls (`linux.*`, `posix.*`),
# the user's folders and desktop entries by the freedesktop rules (`xdg.*`), the main context and the
# named folders through GLib (`glib.*`), property lists through libplist, and the notification centre
# on D-Bus with its GTK prompt, placed by X11 (`x11.*`).
pkg_check_modules(PLATFORM_GTK REQUIRED IMPORTED_TARGET gtk+-3.0)
pkg_check_modules(PLATFORM_GIO REQUIRED IMPORTED_TARGET gio-2.0)
pkg_check_modules(PLATFORM_X11 REQUIRED IMPORTED_TARGET x11)
pkg_check_modules(PLATFORM_PLIST REQUIRED IMPORTED_TARGET libplist-2.0)

set(platform_backend_sources
  src/dbus_notification_center.cpp
  src/glib.main_context.cpp
  src/glib.user_folders.cpp
  src/gobject_delegate_class.cpp
  src/gtk_permission_prompt.cpp
  src/linux.admin_runner.cpp
  src/linux.file_version.cpp
  src/linux.files.cpp
  src/linux.process.cpp
  src/linux.property_list.cpp
  src/notification_center_state.cpp
  src/notification_service_client.cpp
  src/notification_settings.cpp
  src/posix.atomic_write.cpp
  src/x11.process_window.cpp
  src/xdg.base_folders.cpp
  src/xdg.desktop_entry.cpp
)
set(platform_backend_libraries PkgConfig::PLATFORM_GTK PkgConfig::PLATFORM_GIO PkgConfig::PLATFORM_PLIST
  PkgConfig::PLATFORM_X11)
