/*
 * Translates level names and connects the shared logger to its outputs. Installation settles the
 * level first, then asks for the system log, because that answer decides whether a console sink is
 * wanted as well, and sets the logger's thresholds last.
 */
#include "common/log_sinks.hpp"

#include <cstdio>

#include <spdlog/sinks/stdout_sinks.h>

#include "common/log.hpp"
#include "system_log.hpp"

namespace common::log {

std::optional<spdlog::level::level_enum> parse_level(std::string_view text) {
    if (text == "off") return spdlog::level::off;
    if (text == "error") return spdlog::level::err;
    if (text == "warn") return spdlog::level::warn;
    if (text == "info") return spdlog::level::info;
    if (text == "debug") return spdlog::level::debug;
    return std::nullopt;
}

void install_program_sinks(const char* level_text) {
    auto level = spdlog::level::warn;
    if (level_text && *level_text) {
        if (auto parsed = parse_level(level_text)) {
            level = *parsed;
        } else {
            // Written straight to standard error because the logger has no sink from here yet.
            std::fprintf(stderr, "unknown log level `%s` (off, error, warn, info, debug); using warn\n", level_text);
        }
    }
    // This is the shared logger's own list, and sinks are appended to it: a second call would
    // write each record twice.
    auto& sinks = logger()->sinks();
    const std::optional<detail::SystemLog> system = detail::system_log();
    if (!(system && system->receives_stderr)) {
        auto console = std::make_shared<spdlog::sinks::stderr_sink_mt>();
        console->set_pattern("%Y-%m-%dT%H:%M:%S.%e %n %l: %v");
        sinks.push_back(console);
    }
    if (system) sinks.push_back(system->sink);
    logger()->set_level(level);
    // Warnings are rare and a crash right after one should not lose it.
    logger()->flush_on(spdlog::level::warn);
}

}  // namespace common::log
