# The shell on GTK 3 and WebKitGTK: `gtk.*` drive the toolkit, `wkg.*` the web engine, `linux.*` and
# `posix.*` the operating system.
pkg_check_modules(SHELL_GTK REQUIRED IMPORTED_TARGET gtk+-3.0 webkit2gtk-4.1 libbrotlidec)
set(shell_backend_sources
  src/gtk.app.cpp
  src/gtk.display.cpp
  src/gtk.find_bar.cpp
  src/gtk.image.cpp
  src/gtk.menu.cpp
  src/gtk.notices.cpp
  src/gtk.window.cpp
  src/gtk.window_reveal.cpp
  src/gtk.window_commands.cpp
  src/gtk.window_place.cpp
  src/linux.file_manager.cpp
  src/linux.opener.cpp
  src/posix.restart.cpp
  src/wkg.bridge.cpp
  src/wkg.bridge_extension.cpp
  src/wkg.downloads.cpp
  src/wkg.failure_page.cpp
  src/wkg.first_load.cpp
  src/wkg.hidden_memory.cpp
  src/wkg.local_scheme.cpp
  src/wkg.spelling.cpp
  src/wkg.permissions.cpp
  src/wkg.tls.cpp
  src/wkg.webview.cpp
  src/wkg.website_data.cpp)
set(shell_backend_libraries PkgConfig::SHELL_GTK)
# The web-process half of the command bridge, loaded by WebKitGTK into each page process.
set(shell_backend_subdirectories webext)
