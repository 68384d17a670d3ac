#pragma once
// The system's own log, as the platform has one.
#include <memory>
#include <optional>

#include <spdlog/sinks/sink.h>

namespace common::log::detail {

struct SystemLog {
    std::shared_ptr<spdlog::sinks::sink> sink;
    // Standard error reaches the system's log already, so a console sink would write every line twice.
    bool receives_stderr = false;
};

// The system's log when it is there to take this program's lines; nothing otherwise.
std::optional<SystemLog> system_log();

}  // namespace common::log::detail
