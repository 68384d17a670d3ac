// The systemd journal as the system's log: written to through sd-journal when its socket is there.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include <spdlog/sinks/systemd_sink.h>

#include "system_log.hpp"

namespace common::log::detail {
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

std::optional<SystemLog> system_log() {
    if (!journal_listening()) return std::nullopt;
    return SystemLog{std::make_shared<spdlog::sinks::systemd_sink_mt>(), stderr_is_journal()};
}

}  // namespace common::log::detail
