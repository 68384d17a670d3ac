#pragma once
// The system's opener: hands an address to whatever application the desktop associates with it.
#include <string_view>

#include "common/expected.hpp"

namespace shell {

// Starts the desktop's opener for `address` and does not wait for it. Fails with the system's error
// text when the opener cannot be started; what the opener then does is not observed.
common::result<void> open_with_default_application(std::string_view address);

}  // namespace shell
