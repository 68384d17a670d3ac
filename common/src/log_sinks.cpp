#include "common/log_sinks.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/sinks/systemd_sink.h>

#include "common/log.hpp"

namespace common::log {
namespace {

constexpr const char* journal_socket = "/run/systemd/journal/socket";

bool journal_listening() {
    struct stat info {};
    return ::stat(journal_socket, &info) == 0 && S_ISSOCK(info.st_mode);
}

// A program started by the service manager may have its standard error connected to the journal
// already; the manager names that stream in JOURNAL_STREAM as "device:inode".
bool stderr_is_journal() {
    const char* stream = std::getenv("JOURNAL_STREAM");
    if (!stream) return false;
    unsigned long long device = 0, inode = 0;
    if (std::sscanf(stream, "%llu:%llu", &device, &inode) != 2) return false;
    struct stat info {};
    if (::fstat(STDERR_FILENO, &info) != 0) return false;
    return info.st_dev == device && info.st_ino == inode;
}

}  // namespace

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
            std::fprintf(stderr, "unknown log level `%s` (off, error, warn, info, debug); using warn\n", level_text);
        }
    }
    auto& sinks = logger()->sinks();
    const bool journal = journal_listening();
    if (!(journal && stderr_is_journal())) {
        auto console = std::make_shared<spdlog::sinks::stderr_sink_mt>();
        console->set_pattern("%Y-%m-%dT%H:%M:%S.%e %n %l: %v");
        sinks.push_back(console);
    }
    if (journal) sinks.push_back(std::make_shared<spdlog::sinks::systemd_sink_mt>());
    logger()->set_level(level);
    // Warnings are rare and a crash right after one should not lose it.
    logger()->flush_on(spdlog::level::warn);
}

}  // namespace common::log
