// A file's version from stat, whose times carry nanoseconds in st_mtim and st_ctim here.
#include <sys/stat.h>

#include "file_version.hpp"

namespace platform {

std::optional<FileVersion> file_version(const std::filesystem::path& file) {
    struct stat status {};
    if (::stat(file.c_str(), &status) != 0) return std::nullopt;
    return FileVersion{static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino),
                       static_cast<std::int64_t>(status.st_size),
                       status.st_mtim.tv_sec * 1'000'000'000LL + status.st_mtim.tv_nsec,
                       status.st_ctim.tv_sec * 1'000'000'000LL + status.st_ctim.tv_nsec};
}

}  // namespace platform
