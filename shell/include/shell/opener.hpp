#pragma once
// The system's opener: hands an address to whatever application the desktop associates with it.
#include <string>
#include <string_view>

#include "common/expected.hpp"

namespace shell {

// The platform's opener program.
inline constexpr std::string_view system_opener = "/usr/bin/xdg-open";

// Starts `program` with `argument` as its only argument, without a shell, inheriting the standard
// streams, the environment and the working directory. A detached thread reaps the child, so the
// caller never waits. Fails with the system's error text when the program cannot be started.
common::result<void> open_detached(std::string_view program, std::string_view argument);

}  // namespace shell
