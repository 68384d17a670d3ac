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

// Unpacks directories, regular files (content and permission bits) and symbolic links into the
// existing, empty directory `destination`, which takes the mode of the archive's top-level directory.
// Refused with a failure text naming the entry: absolute paths, "..", hard links to anything that is
// not already unpacked in `destination`, anything that would be written through a symbolic link,
// and device, FIFO and socket entries. On failure, what was unpacked so far stays for the caller to
// remove. `after_entry` (tests) is called after every entry.
common::result<void> extract_release(std::span<const std::uint8_t> archive, const std::filesystem::path& destination,
                                     const std::function<void()>& after_entry = {});

}  // namespace korvo::update
