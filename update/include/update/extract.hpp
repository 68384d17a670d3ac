#pragma once
// Unpacking a release archive (a gzip stream holding a tar archive) into a directory, safely: the
// first path component of every entry is dropped, and nothing is ever written outside `destination`.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>

#include "common/expected.hpp"

namespace korvo::update {

// The read buffer through which the gzip stream is fed to the tar reader.
inline constexpr std::size_t archive_read_buffer_size = 32 * 1024;

// Limits on what a release may expand to, far above any real release: a small signed archive must
// not fill the disk or keep the installation busy for minutes.
struct ExpansionLimits {
    std::uint64_t max_bytes = 4ull * 1024 * 1024 * 1024;  // the sum of the entries' sizes
    std::uint64_t max_entries = 200'000;
};

// Reads every header of the archive file, writing nothing, and refuses an archive past a limit with
// "The release archive holds more than {n} entries" or "The release archive expands to more than
// {size}", or one that would not fit the free space of the file system holding `destination` with
// "The release archive expands to {n} MiB, more than the {m} MiB free beside the installed app".
// Also fails with the texts of a stream that cannot be read, as extraction would.
common::result<void> check_expansion(const std::filesystem::path& archive, const std::filesystem::path& destination,
                                     const ExpansionLimits& limits = {});

// Unpacks directories, regular files (content and permission bits) and symbolic links into the
// existing, empty directory `destination`, which takes the mode of the archive's top-level directory.
// Refused with a failure text naming the entry: absolute paths, "..", hard links to anything that is
// not already unpacked in `destination`, anything that would be written through a symbolic link,
// and device, FIFO and socket entries. On failure, what was unpacked so far stays for the caller to
// remove. `after_entry` (tests) is called after every entry.
// The archive is read from its file through one buffer of archive_read_buffer_size bytes.
common::result<void> extract_release(const std::filesystem::path& archive, const std::filesystem::path& destination,
                                     const std::function<void()>& after_entry = {});
// The same from memory (the fuzz target's input).
common::result<void> extract_release(std::span<const std::uint8_t> archive, const std::filesystem::path& destination,
                                     const std::function<void()>& after_entry = {});

}  // namespace korvo::update
