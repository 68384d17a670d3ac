#include "x11.process_window.hpp"

#include <gdk/gdk.h>
#ifdef GDK_WINDOWING_X11
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#endif

#include <algorithm>
#include <vector>

namespace platform {

#ifdef GDK_WINDOWING_X11
namespace {

// A property of 32-bit items (X hands them over as longs), empty when the window has none of that type.
std::vector<unsigned long> long_items(Display* x, Window window, const char* name, Atom type) {
    Atom actual = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> items;
    if (XGetWindowProperty(x, window, XInternAtom(x, name, False), 0, 4096, False, type, &actual, &format, &count,
                           &after, &data) == Success &&
        actual == type && format == 32 && data != nullptr) {
        const auto* values = reinterpret_cast<const unsigned long*>(data);
        items.assign(values, values + count);
    }
    if (data != nullptr) XFree(data);
    return items;
}

// The top-level windows, bottom to top: the window manager's list when one runs, else the root's children.
std::vector<Window> top_levels(Display* x, Window root) {
    std::vector<unsigned long> managed = long_items(x, root, "_NET_CLIENT_LIST_STACKING", XA_WINDOW);
    if (!managed.empty()) return {managed.begin(), managed.end()};
    Window parent = None, unused = None;
    Window* children = nullptr;
    unsigned int count = 0;
    std::vector<Window> windows;
    if (XQueryTree(x, root, &unused, &parent, &children, &count) != 0 && children != nullptr)
        windows.assign(children, children + count);
    if (children != nullptr) XFree(children);
    return windows;
}

bool is_main_window_of(Display* x, Window window, pid_t pid) {
    const std::vector<unsigned long> owner = long_items(x, window, "_NET_WM_PID", XA_CARDINAL);
    if (owner.size() != 1 || owner[0] != static_cast<unsigned long>(pid)) return false;
    XWindowAttributes attributes;
    if (XGetWindowAttributes(x, window, &attributes) == 0 || attributes.map_state != IsViewable) return false;
    Window parent = None;
    return XGetTransientForHint(x, window, &parent) == 0;
}

}  // namespace
#endif

std::optional<unsigned long> x11_window_of_process(GdkDisplay* display, pid_t pid) {
#ifdef GDK_WINDOWING_X11
    if (display == nullptr || !GDK_IS_X11_DISPLAY(display) || pid <= 0) return std::nullopt;
    Display* x = GDK_DISPLAY_XDISPLAY(display);
    const Window root = DefaultRootWindow(x);
    // Windows of other programs may go away while they are looked at; such a window is simply not chosen.
    gdk_x11_display_error_trap_push(display);
    std::vector<Window> candidates;
    for (Window window : top_levels(x, root)) {
        if (is_main_window_of(x, window, pid)) candidates.push_back(window);
    }
    const std::vector<unsigned long> active = long_items(x, root, "_NET_ACTIVE_WINDOW", XA_WINDOW);
    gdk_x11_display_error_trap_pop_ignored(display);
    if (candidates.empty()) return std::nullopt;
    if (!active.empty() && std::find(candidates.begin(), candidates.end(), active[0]) != candidates.end())
        return active[0];
    return candidates.back();
#else
    (void)display;
    (void)pid;
    return std::nullopt;
#endif
}

}  // namespace platform
