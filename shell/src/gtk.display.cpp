// The display check ahead of the application: the toolkit's own start aborts the process without one.
#include <gtk/gtk.h>

#include <cstdlib>
#include <string>

#include "shell/display.hpp"

namespace shell {
namespace {

std::string variable(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

}  // namespace

common::result<void> connect_display() {
    const std::string x11 = variable("DISPLAY");
    const std::string wayland = variable("WAYLAND_DISPLAY");
    if (x11.empty() && wayland.empty()) return common::fail("neither DISPLAY nor WAYLAND_DISPLAY is set");
    // Once this has connected, the application's own start finds the toolkit ready and does not try again.
    if (gtk_init_check(nullptr, nullptr)) return {};
    std::string named;
    if (!wayland.empty()) named = "WAYLAND_DISPLAY=" + wayland;
    if (!x11.empty()) named += (named.empty() ? "" : ", ") + std::string("DISPLAY=") + x11;
    return common::fail("cannot connect to the display (" + named + ")");
}

}  // namespace shell
