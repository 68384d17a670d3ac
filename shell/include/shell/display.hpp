#pragma once
// The graphical display: connected before the application is built, so that a start without one ends
// with a reason instead of inside the toolkit.
#include "common/expected.hpp"

namespace shell {

// Connects the toolkit to the display the environment names. Fails with a plain reason when none is
// named or the one named cannot be reached. Main thread, before Builder::build.
common::result<void> connect_display();

}  // namespace shell
