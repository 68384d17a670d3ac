#pragma once
// Real pointer clicks on the main window's page, through the X server (a gesture the engine counts as
// the user's).
#include <string>

#include "app_harness.hpp"

namespace apptest {

// Clicks the element `id` of the main window's page, horizontally in its middle and `from_top` (a
// script expression over its rectangle `r`) below its top edge.
void click_element(Driver& d, const std::string& id, const std::string& from_top = "r.height / 2");

}  // namespace apptest
