#pragma once
// The update check: ask each endpoint in turn for the release manifest and decide whether it names a
// newer release for this executable.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "common/error.hpp"
#include "common/expected.hpp"
#include "update/manifest.hpp"
#include "update/updater.hpp"

namespace korvo::update {

struct AvailableUpdate {
    std::string version;  // printed back as semantic-version text
    std::string current_version;
    std::optional<std::string> notes;
    std::optional<DateTime> date;
    std::string target;  // "darwin"
    std::string download_url;
    std::string signature;  // Base64 of a Minisign signature file
    nlohmann::json raw_manifest;
};

// A manifest is a few hundred bytes; a body beyond this is refused before it is read whole.
inline constexpr std::uint64_t max_manifest_size = 1024 * 1024;

// "The release manifest at {url} is larger than 1 MiB".
std::string manifest_too_large(std::string_view url);

// Nothing when no newer release exists, the newer release, or the failure text.
asio::awaitable<common::result<std::optional<AvailableUpdate>>> check_for_update(const Updater& updater);

}  // namespace korvo::update
