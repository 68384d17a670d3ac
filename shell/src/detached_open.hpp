#pragma once
// Starting a program on one argument and leaving it to run: how the system opener is started.
#include <string_view>

#include "common/expected.hpp"

namespace shell::detail {

// Starts `program` with `argument` as its only argument, without a shell, inheriting the standard
// streams, the environment and the working directory, and returns at once. Fails with the system's
// error text when the program cannot be started. A program that then ends with a non-zero status or
// by a signal is logged as a warning naming `argument`, with the status as the cause.
common::result<void> open_detached(std::string_view program, std::string_view argument);

}  // namespace shell::detail
