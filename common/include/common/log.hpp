#pragma once
// The logging facade. One logger, "korvo", with levels. It has no sink of its own: records are
// discarded until the program installs its sinks (log_sinks.hpp) or a test adds one to logger().
#include <memory>
#include <spdlog/logger.h>

namespace common::log {

std::shared_ptr<spdlog::logger> logger();

template <class... Args>
void warn(spdlog::format_string_t<Args...> format, Args&&... args) {
    logger()->warn(format, std::forward<Args>(args)...);
}

template <class... Args>
void error(spdlog::format_string_t<Args...> format, Args&&... args) {
    logger()->error(format, std::forward<Args>(args)...);
}

template <class... Args>
void debug(spdlog::format_string_t<Args...> format, Args&&... args) {
    logger()->debug(format, std::forward<Args>(args)...);
}

template <class... Args>
void info(spdlog::format_string_t<Args...> format, Args&&... args) {
    logger()->info(format, std::forward<Args>(args)...);
}

}  // namespace common::log
