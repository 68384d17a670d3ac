# The platform on Linux: the process and its files through the kernel's calls (`linux.*`, `posix.*`),
# the user's folders and desktop entries by the freedesktop rules (`xdg.*`), the main context and the
# named folders through GLib (`glib.*`), and property lists through libplist.
pkg_check_modules(PLATFORM_GIO REQUIRED IMPORTED_TARGET gio-2.0)
pkg_check_modules(PLATFORM_PLIST REQUIRED IMPORTED_TARGET libplist-2.0)

set(platform_backend_sources
  src/glib.main_context.cpp
  src/glib.user_folders.cpp
  src/linux.admin_runner.cpp
  src/linux.file_version.cpp
  src/linux.files.cpp
  src/linux.process.cpp
  src/linux.property_list.cpp
  src/posix.atomic_write.cpp
  src/xdg.base_folders.cpp
  src/xdg.desktop_entry.cpp
)
set(platform_backend_libraries PkgConfig::PLATFORM_GIO PkgConfig::PLATFORM_PLIST)
