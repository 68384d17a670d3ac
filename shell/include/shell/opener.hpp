#pragma once
// The system's opener: hands an address to whatever application the desktop associates with it, and
// the file manager.
#include <string>
#include <string_view>

#include "common/expected.hpp"

namespace shell {

// Starts the desktop's opener for `address` and does not wait for it. Fails with the system's error
// text when the opener cannot be started; an opener that then fails is logged with its exit status.
common::result<void> open_with_default_application(std::string_view address);

// Shows the file at `path` in its folder, selected, in the desktop's file manager; without a file
// manager that answers, opens the folder with the opener instead. Does not wait. Fails only for a path
// that cannot be written as an address.
common::result<void> show_in_file_manager(const std::string& path);

}  // namespace shell
