// File moves with renameat2.
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/files.hpp"

namespace platform {

// Swaps two paths in one kernel step, or moves a path only when the target name is free, falling
// back to a hard link where the no-replace flag is not supported. Relative paths start at the
// working directory.
bool exchange_paths(const std::filesystem::path& a, const std::filesystem::path& b) {
    return ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0;
}

namespace {

common::unexpected<common::Error> refused(const char* call, int error, const std::filesystem::path& from,
                                          const std::filesystem::path& to) {
    return common::fail(std::strerror(error), common::Error(std::string(call) + " " + from.string() + " -> " +
                                                            to.string() + ": errno " + std::to_string(error)));
}

}  // namespace

common::result<bool> move_without_replacing(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    // A taken target is an ordinary answer and not an error: false means nothing was moved.
    if (errno == EEXIST) return false;
    // EINVAL and ENOSYS can mean that the flag or the call is not supported, so only these go on
    // to the link; others, such as ENOENT, end here.
    if (errno != EINVAL && errno != ENOSYS) return refused("renameat2", errno, from, to);
    // A file system without the no-replace move: a hard link is just as careful.
    if (::link(from.c_str(), to.c_str()) == 0) {
        ::unlink(from.c_str());
        return true;
    }
    if (errno == EEXIST) return false;
    return refused("link", errno, from, to);
}

}  // namespace platform
