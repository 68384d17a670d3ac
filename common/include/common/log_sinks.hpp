#pragma once
// Where the program's log records go: standard error, and the journal when one is listening. Without
// this, the facade's records are discarded (tests add sinks of their own instead).
#include <optional>
#include <string>
#include <string_view>

#include <spdlog/common.h>

#include "common/expected.hpp"

namespace common::log {

// "off", "error", "warn", "info" or "debug"; anything else is not a level.
std::optional<spdlog::level::level_enum> parse_level(std::string_view text);

// Sends records of `level_text`'s level and above (warn when it is absent or empty) to standard error
// and, when the system journal is listening, to the journal; when standard error already is the
// journal's stream, only to the journal. An unknown level text is reported on standard error and
// warn is used. Call once, at start-up, before other threads log.
void install_program_sinks(const char* level_text);

}  // namespace common::log
