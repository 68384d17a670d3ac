#pragma once
// What identifies one version of a file on disk.
#include <cstdint>
#include <filesystem>
#include <optional>

namespace platform {

// Any rewrite or replacement of the file changes at least one of these.
struct FileVersion {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modified_ns = 0;  // the content's last change
    std::int64_t changed_ns = 0;   // the last change of the content or of the entry (a rename over it)
    bool operator==(const FileVersion&) const = default;
};

// The file's version now; nothing when it cannot be looked at.
std::optional<FileVersion> file_version(const std::filesystem::path& file);

}  // namespace platform
