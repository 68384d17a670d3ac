#pragma once
// Fetching the release archive and proving it carries the maker's signature.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>

#include "common/expected.hpp"
#include "update/check.hpp"
#include "update/updater.hpp"

namespace korvo::update {

// The whole archive is held in memory; a release is a few hundred MB at most, so a body announced or
// growing beyond this is refused.
inline constexpr std::uint64_t max_archive_size = 2ull * 1024 * 1024 * 1024;

// "The release archive at {url} is larger than 2 GiB".
std::string archive_too_large(std::string_view url);

using ChunkObserver = std::function<void(std::size_t chunk, std::optional<std::uint64_t> total)>;
using FinishObserver = std::function<void()>;

// The whole archive in memory, given only once its Minisign signature has been verified against the
// updater's public key. Fails with the HTTP client's text, "`Download request failed with status: {}`"
// or the verification's text.
asio::awaitable<common::outcome<std::vector<std::uint8_t>>> download_update(const Updater& updater,
                                                                            const AvailableUpdate& update,
                                                                            ChunkObserver on_chunk = {},
                                                                            FinishObserver on_finish = {});

}  // namespace korvo::update
