#pragma once
// Korvo in the desktop's application menu and launchers, as the platform keeps them: `korvo --integrate`
// adds the installed bundle for the current user, `korvo --unintegrate` takes it out again. Both may be
// run any number of times.
#include <span>
#include <string>
#include <string_view>

namespace korvo {

inline constexpr std::string_view integrate_switch = "--integrate";
inline constexpr std::string_view unintegrate_switch = "--unintegrate";

// Whether the first argument asks for one of the two.
inline bool wants_integration(std::span<const std::string> args) {
    return args.size() >= 2 && (args[1] == integrate_switch || args[1] == unintegrate_switch);
}

// Runs the one asked for, for the running bundle, and returns the exit status.
int run_integration(std::span<const std::string> args, std::string_view identifier);

// At a normal start: when the menu starts this bundle, brings what the platform keeps for it up to date
// with the bundle (an update replaced it with new icons). Failures are logged, never fatal.
void refresh_integration(std::string_view identifier);

}  // namespace korvo
