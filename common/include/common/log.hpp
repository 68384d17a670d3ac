#pragma once
// The logging facade. One logger, "korvo", with levels and no sink: records are discarded unless a
// test or a user adds a sink to logger(). Nothing here sets a level.
#include <memory>
#include <spdlog/logger.h>

namespace common::log {

std::shared_ptr<spdlog::logger> logger();

template <class... Args>
void warn(spdlog::format_string_t<Args...> format, Args&&... args) {
    logger()->warn(format, std::forward<Args>(args)...);
}

template <class... Args>
void info(spdlog::format_string_t<Args...> format, Args&&... args) {
    logger()->info(format, std::forward<Args>(args)...);
}

}  // namespace common::log
