/*
 * Checks a build from the command line: the switch is expected in the second argument, the release
 * version in the third, and the result becomes the status, 0 or 1. The rules sit in a function
 * that takes its inputs as parameters and returns the first reason for failure, or nothing.
 */
#include "korvo/release_verification.hpp"

#include <cstdio>

#include "korvo/executable_version.hpp"

namespace korvo {

bool wants_release_verification(std::span<const std::string> args) {
    return args.size() >= 2 && args[1] == verify_release_switch;
}

std::optional<std::string_view> release_verification_failure(std::string_view release_version,
                                                             std::string_view executable_version,
                                                             const config::AppConfig& config) {
    // All three versions must be equal; a configuration without one fails too.
    if (release_version != executable_version || !config.version || *config.version != release_version) {
        return "the executable, embedded config and release version disagree";
    }
    const shell::WindowConfig* main_window = config::find_main_window(config.windows);
    if (!main_window) return "the main window configuration is missing";
    if (main_window->drag_drop_enabled) {
        return "native drag interception is enabled; Finder drops cannot reach the page";
    }
    return std::nullopt;
}

int verify_release(std::span<const std::string> args, const config::AppConfig& config) {
    const std::string release_version = args.size() >= 3 ? args[2] : std::string();
    if (auto reason = release_verification_failure(release_version, executable_version, config)) {
        // A string_view need not end in a NUL, so its length is passed.
        std::fprintf(stderr, "Release verification failed: %.*s\n", int(reason->size()), reason->data());
        return 1;
    }
    std::printf("Korvo %s: native drag interception is disabled.\n", release_version.c_str());
    return 0;
}

}  // namespace korvo
