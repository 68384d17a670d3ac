// Process facts from procfs.
#include <limits.h>
#include <string.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>

#include "platform/process.hpp"

namespace platform {
namespace {

std::string error_text(int number) {
    char buffer[256];
    // The GNU strerror_r returns the text, which may or may not live in the buffer.
    const char* text = strerror_r(number, buffer, sizeof buffer);
    return std::string(text) + " (os error " + std::to_string(number) + ")";
}

}  // namespace

common::result<std::filesystem::path> executable_path() {
    constexpr const char* link = "/proc/self/exe";
    std::string buffer(PATH_MAX, '\0');
    const ssize_t length = ::readlink(link, buffer.data(), buffer.size());
    if (length < 0) {
        return common::fail(error_text(errno), common::Error(std::string("reading the link ") + link));
    }
    buffer.resize(static_cast<std::size_t>(length));
    // An executable replaced or removed on disk shows with this mark after its path.
    constexpr std::string_view deleted = " (deleted)";
    if (buffer.size() > deleted.size() && buffer.ends_with(deleted)) buffer.resize(buffer.size() - deleted.size());
    return std::filesystem::path(buffer);
}

}  // namespace platform
