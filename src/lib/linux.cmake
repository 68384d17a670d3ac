# The application on Linux: its place in the freedesktop application menu.
set(app_backend_sources src/xdg.desktop_integration.cpp)
