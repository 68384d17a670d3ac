#pragma once
// Fetching the release archive and proving it carries the maker's signature.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <asio/awaitable.hpp>

#include "common/error.hpp"
#include "common/expected.hpp"
#include "update/check.hpp"
#include "update/updater.hpp"

namespace korvo::update {

// A release is a few hundred MB at most; a body announced or growing beyond this is refused, so that a
// server cannot fill the disk under the working directory.
inline constexpr std::uint64_t max_archive_size = 2ull * 1024 * 1024 * 1024;

// "The release archive at {url} is larger than 2 GiB".
std::string archive_too_large(std::string_view url);

using ChunkObserver = std::function<void(std::size_t chunk, std::optional<std::uint64_t> total)>;
using FinishObserver = std::function<void()>;

// Writes the archive, as it arrives, to the new private file `archive_file` (0600; nothing may be at
// that path), and succeeds only once its Minisign signature has been verified against the updater's
// public key. Memory stays flat whatever the archive's size: the prehashed ("ED") form is hashed as
// it arrives; the older form is checked over a read-only mapping of the file.
// The signature text is decoded and checked against the key before anything is requested, so a
// broken one costs no download. Fails with the verification's text, the HTTP client's text,
// "`Download request failed with status: {}`" or the system's text of a failed write; on every
// failure `archive_file` is removed.
asio::awaitable<common::result<void>> download_update(const Updater& updater, const AvailableUpdate& update,
                                                      const std::filesystem::path& archive_file,
                                                      ChunkObserver on_chunk = {}, FinishObserver on_finish = {});

}  // namespace korvo::update
