#pragma once
// The two update commands: korvo_update_status asks the update server whether a newer release exists;
// korvo_install_update looks again and, if there is one, downloads, verifies and installs it and has
// the application relaunched. Both are coroutines for the async runtime.
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "common/error.hpp"
#include "common/expected.hpp"
#include "common/semver.hpp"
#include "update/install.hpp"
#include "update/settings.hpp"

namespace korvo {

struct UpdateStatus {
    std::string current_version;
    std::optional<std::string> available_version;  // null when nothing newer was found
};

// {"current_version": "...", "available_version": "..." | null}, keys in that order.
nlohmann::ordered_json to_json(const UpdateStatus& status);

// What the commands take from the built-in configuration, read once at start.
struct UpdateConfig {
    common::SemVer current_version;
    update::UpdaterSettings updater;
};

// What the commands take from the running application.
struct UpdateEnvironment {
    common::SemVer current_version;
    update::UpdaterSettings updater;
    // Asks the window shell to restart the application; returns only if the restart was prevented.
    std::function<void()> relaunch;
    // Replaces a bundle the user may not move, with administrator rights; by default the platform
    // runner on a helper thread (the window shell hands it to the main thread instead, see below).
    update::AdminRunner run_admin;
    // Tests and tools: another executable path than the running one, other CA file.
    std::optional<std::filesystem::path> executable;
    std::optional<std::string> extra_ca_file;
    // Tests: shorter limits than the shipped 30 s for connecting and for a silent server, a shorter
    // window than the shipped 60 s for the lowest average rate, lower expansion limits.
    std::optional<std::chrono::milliseconds> stall_limit;
    std::optional<std::chrono::seconds> rate_window;
    std::optional<update::ExpansionLimits> expansion_limits;
};

// The already-up-to-date failure of korvo_install_update.
inline constexpr const char* already_up_to_date = "Korvo is already up to date.";

asio::awaitable<common::result<UpdateStatus>> korvo_update_status(UpdateEnvironment environment);

// On success the relaunch is requested and does not come back; the result is a success only when the
// restart was prevented. A second installation while one is running is refused.
asio::awaitable<common::result<void>> korvo_install_update(UpdateEnvironment environment);

// Removes what installations that were killed part-way left beside the installed bundle (their
// working directories), sparing those of an installation still running. `executable` stands in for
// the running executable where given. Called once at start, off the main thread.
void remove_stale_update_work(const std::optional<std::filesystem::path>& executable = std::nullopt);

// Runs the platform's administrator runner on a thread of its own and resumes the task with its outcome.
update::AdminRunner helper_thread_admin_runner();

// Runs the platform's administrator runner through `post` (for example the window shell's
// run-on-main-thread) and resumes the task with its outcome.
update::AdminRunner posted_admin_runner(std::function<void(std::function<void()>)> post);

}  // namespace korvo
