#pragma once
// Replacing the installed bundle with the contents of a verified release archive.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include <asio/awaitable.hpp>

#include "common/error.hpp"
#include "common/expected.hpp"

namespace korvo::update {

// Runs an administrator script (see admin_script.hpp) and reports whether it ran and succeeded.
using AdminRunner = std::function<asio::awaitable<common::result<void>>(std::string script)>;

struct InstallOptions {
    // Where the two working directories are made; empty: the system's temporary directory.
    std::filesystem::path temp_dir;
    // Used when the install location cannot be moved for lack of permission; without one, that
    // installation fails with "Failed to move the new app into place".
    AdminRunner run_admin;
    // Whether to try the atomic exchange first; tests turn it off to take the two-step path.
    bool atomic_exchange = true;
    // Tests: called at each step ("extracting" after every archive entry, then "extracted",
    // "exchanged" or "moved aside", "moved in", "touched").
    std::function<void(std::string_view step)> probe;
};

// Unpacks the archive into a fresh directory and puts it in place of the install location.
// Where the file system can exchange two directories atomically, the install location holds a
// complete bundle, old or new, at every instant; elsewhere the old bundle is moved aside first and
// restored when the new one cannot be moved in. Failures: the system's error text, an archive
// text, or "Failed to move the new app into place" (with the administrator runner's reason as the cause).
asio::awaitable<common::outcome<void>> install_update(std::span<const std::uint8_t> archive,
                                                      std::filesystem::path install_location, InstallOptions options);

// The system's temporary directory: $TMPDIR when set and absolute, else /tmp.
std::filesystem::path system_temp_dir();

}  // namespace korvo::update
