#pragma once
// The system's opener: hands an address to whatever application the desktop associates with it.
#include <string_view>

#include "common/expected.hpp"

namespace shell {

// Starts the desktop's opener for `address` and does not wait for it. Fails with the system's error
// text when the opener cannot be started; an opener that then fails is logged with its exit status.
common::result<void> open_with_default_application(std::string_view address);

}  // namespace shell
