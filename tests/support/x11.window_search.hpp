#pragma once
// Finding a program's window on the X server the tests run on, by its title, through xdotool.
#include <string>
#include <vector>

namespace testsupport {

struct WindowSearch {
    std::vector<std::string> windows;  // the X window ids found, in xdotool's order; empty on failure
    std::string failure;               // why nothing was found, or empty
};

// The visible windows whose title matches the regular expression `title`, once there is at least one,
// waiting up to a minute. A search walks the whole window tree and stops with an X error (BadWindow)
// when a window goes away under it, which happens whenever a program starts or closes a window: such a
// search is repeated, and only a finished search that found nothing counts as "not yet".
WindowSearch visible_windows(const std::string& title);

}  // namespace testsupport
