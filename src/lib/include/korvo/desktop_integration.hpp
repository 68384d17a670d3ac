#pragma once
// Korvo in the desktop's application menu and launchers: `korvo --integrate` installs, for the current
// user, a desktop entry that starts the installed bundle and the bundle's icons in the hicolor theme;
// `korvo --unintegrate` removes them. Both may be run any number of times.
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "common/expected.hpp"

namespace korvo {

inline constexpr std::string_view integrate_switch = "--integrate";
inline constexpr std::string_view unintegrate_switch = "--unintegrate";

// The files integration owns, under a data directory ($XDG_DATA_HOME or ~/.local/share).
struct IntegrationFiles {
    std::filesystem::path desktop_entry;  // applications/<identifier>.desktop
    std::filesystem::path icons;          // icons/hicolor: <size>/apps/<identifier>.png below it
};
IntegrationFiles integration_files(const std::filesystem::path& data_directory, std::string_view identifier);

// The desktop entry that starts `executable`, its icon named `identifier`.
std::string desktop_entry(const std::filesystem::path& executable, std::string_view identifier);

// Writes the entry and the icons of the bundle at `bundle` (its Contents/Resources/icons), replacing what an
// earlier integration wrote. The entry is written last, so the menu never shows an entry without its icon.
common::result<void> integrate(const std::filesystem::path& bundle, const std::filesystem::path& data_directory,
                               std::string_view identifier);
// Removes what integrate writes; nothing there is not a failure.
common::result<void> unintegrate(const std::filesystem::path& data_directory, std::string_view identifier);

// Whether the first argument asks for one of the two; runs it for the running bundle and returns the exit status.
bool wants_integration(std::span<const std::string> args);
int run_integration(std::span<const std::string> args, std::string_view identifier);

// At a normal start: when the entry starts this bundle, rewrites the entry and icons that no longer match
// it (an update replaced the bundle with new icons). Failures are logged, never fatal.
void refresh_integration(std::string_view identifier);

}  // namespace korvo
