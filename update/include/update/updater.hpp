#pragma once
// An updater: the settings, the running version and where the application is installed. Each update
// command makes a fresh one; it keeps nothing between calls.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/error.hpp"
#include "common/expected.hpp"
#include "common/semver.hpp"
#include "update/http_client.hpp"
#include "update/settings.hpp"

namespace korvo::update {

inline constexpr const char* update_target = "darwin";
inline constexpr const char* update_arch = "x86_64";
inline constexpr const char* update_bundle_type = "app";

struct Updater {
    common::SemVer current_version;
    std::vector<std::string> endpoints;
    std::string pubkey;
    bool insecure_transport = false;
    std::filesystem::path executable;        // the running executable
    std::filesystem::path install_location;  // the ".app" directory that an installation replaces
    HttpOptions http;
};

// Fails with "Updater does not have any endpoints set.", the system's error text when the running
// executable cannot be found, or "Failed to determine updater package extract path.".
// `executable` stands in for the running executable's path where given (tests, tools).
common::result<Updater> create_updater(const UpdaterSettings& settings, const common::SemVer& current_version,
                                       std::optional<std::filesystem::path> executable = std::nullopt);

// The bundle the executable lies in, or else the directory holding it; fails when that is the root
// or nothing.
common::result<std::filesystem::path> install_location_of(const std::filesystem::path& executable);

// An installation replaces the whole install location, so it is refused unless the executable lies
// in "<name>.app/Contents/MacOS/": run from anywhere else (a bin folder, a build tree) the install
// location is a directory full of things that are not ours. Fails with the refusal text.
common::result<void> require_app_bundle(const Updater& updater);

// The running executable's path, or the system's error text with its cause.
common::result<std::filesystem::path> running_executable();

// The endpoint text with the version, target, arch and bundle-type placeholders replaced, in both
// their plain ("{{target}}") and percent-encoded ("%7B%7Btarget%7D%7D") forms.
std::string substitute_placeholders(std::string_view endpoint, const common::SemVer& current_version);

}  // namespace korvo::update
