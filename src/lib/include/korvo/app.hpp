#pragma once
#include "config/app_config.hpp"

namespace korvo {

// Assembles the application on the window shell and runs its event loop; never returns.
[[noreturn]] void start_application(config::BuiltIn built);

}  // namespace korvo
