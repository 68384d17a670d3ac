#pragma once
// Where a window was when the user last left it, as kept between runs: the rules for reading, writing
// and fitting it to the screens of the next run. The backend measures, applies and stores it.
#include <span>
#include <string>
#include <string_view>

#include "common/expected.hpp"

namespace shell::detail {

struct Rectangle {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

struct WindowPlace {
    Rectangle frame;         // where the window manager put it and its own size, while in the normal state
    bool maximized = false;  // it was maximised; `frame` is where unmaximising returns it
};

// The kept place's file: in the application's state folder, one per window label.
std::string window_place_file(std::string_view state_folder, std::string_view identifier, std::string_view label);

// Reads a kept place; a text that is not one (not JSON, a field missing or not a whole number in range,
// an empty size) fails with what is wrong with it.
common::result<WindowPlace> parse_window_place(std::string_view text);
std::string format_window_place(const WindowPlace& place);

// Fits a kept place to the work areas of the screens there are now: onto the screen it overlaps most
// (the first one when it overlaps none), no larger than that screen, and wholly on it where it fits.
// With no screens known the place is kept as it is. The size is the window's own, without the window
// manager's frame, which is not known before the window is shown; the frame's title bar may therefore
// push the bottom edge past the screen by its height, never the title bar off it.
WindowPlace fit_to_screens(WindowPlace place, std::span<const Rectangle> work_areas);

}  // namespace shell::detail
