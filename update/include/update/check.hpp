#pragma once
// The update check: ask each endpoint in turn for the release manifest and decide whether it names a
// newer release for this executable.
#include <optional>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "common/expected.hpp"
#include "update/manifest.hpp"
#include "update/updater.hpp"

namespace korvo::update {

// The manifest entries that may serve this executable, in order of preference.
inline const std::vector<std::string>& platform_keys() {
    static const std::vector<std::string> keys = {"darwin-x86_64-app", "darwin-x86_64"};
    return keys;
}

struct AvailableUpdate {
    std::string version;          // printed back as semantic-version text
    std::string current_version;
    std::optional<std::string> notes;
    std::optional<DateTime> date;
    std::string target;           // "darwin"
    std::string download_url;
    std::string signature;        // Base64 of a Minisign signature file
    nlohmann::json raw_manifest;
};

// The entry for the first platform key that the manifest serves, or the missing-platform failure.
common::result<PlatformEntry> choose_platform(const ReleaseManifest& manifest);

// Nothing when no newer release exists, the newer release, or the failure text.
asio::awaitable<common::result<std::optional<AvailableUpdate>>> check_for_update(const Updater& updater);

}  // namespace korvo::update
