#pragma once
// The release pipeline's check of a finished build: `korvo --verify-release <version>`.
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "config/app_config.hpp"

namespace korvo {

inline constexpr std::string_view verify_release_switch = "--verify-release";

// Whether the command line asks for release verification: only the first argument decides.
bool wants_release_verification(std::span<const std::string> args);

// The three checks in order; the reason of the first that fails, or nothing when all pass.
std::optional<std::string_view> release_verification_failure(std::string_view release_version,
                                                             std::string_view executable_version,
                                                             const config::AppConfig& config);

// Runs the mode: prints the outcome and returns the exit status (0 passed, 1 failed).
int verify_release(std::span<const std::string> args, const config::AppConfig& config);

}  // namespace korvo
