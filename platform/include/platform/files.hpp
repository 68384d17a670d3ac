#pragma once
// File moves that need more than the C++ library offers: an atomic swap of two paths, a move that
// never replaces what is already at the target, and a file replaced whole.
#include <filesystem>
#include <string_view>

#include "common/error.hpp"
#include "common/expected.hpp"

namespace platform {

// Swaps what the two paths name in one atomic step. False when the file system cannot (or either
// path is missing); the caller then takes a slower way.
bool exchange_paths(const std::filesystem::path& a, const std::filesystem::path& b);

// Moves `from` to `to` unless something is at `to` already (also something that appears during the
// move). True when moved; false when `to` is taken, `from` untouched. Fails as `file_system` with the
// system's text; the cause names the move and the call that refused it.
common::result<bool> move_without_replacing(const std::filesystem::path& from, const std::filesystem::path& to);

// Replaces `file` with `content` so that a reader, and the disk after a crash, has the old file or
// the new one, never a part: the text goes to a private temporary file in the same folder, is flushed to
// disk and renamed over `file`, and the folder is flushed. The new file gets exactly `permissions`. The
// folder and any missing folder above it are made first, with `folder_permissions` less the umask. On
// every failure the temporary file is removed and `file` is left as it was; the failure reads
// "could not write {file}: {the system's text}" (or "could not create {folder}: ...").
common::result<void> write_file_atomically(const std::filesystem::path& file, std::string_view content,
                                           std::filesystem::perms permissions = std::filesystem::perms(0644),
                                           std::filesystem::perms folder_permissions = std::filesystem::perms::all);

}  // namespace platform
