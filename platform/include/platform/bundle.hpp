#pragma once
// The application bundle this process runs from, the one place that decides what a bundle is:
// an executable lies in a bundle when its path is absolute and it sits directly in
// "<name>.app/Contents/MacOS/", the name not empty. The bundle's Contents/Info.plist (XML or binary
// property list) holds its identifier. Every call looks at the files afresh; a parsed Info.plist is
// reused only while the file on disk is unchanged.
#include <filesystem>
#include <optional>
#include <string>

namespace platform {

struct Bundle {
    // The "<name>.app" folder.
    std::filesystem::path path;
    // CFBundleIdentifier of Contents/Info.plist, when the file has one that is a string.
    std::optional<std::string> identifier;
    // CFBundleName (falling back to CFBundleDisplayName), for showing to the user.
    std::optional<std::string> name;
    // CFBundleExecutable: the program in Contents/MacOS that starts the app.
    std::optional<std::string> executable;
};

// The bundle the executable lies in; none when it lies in none (a build tree, a bin folder).
std::optional<Bundle> bundle_of_executable(const std::filesystem::path& executable);

// The bundle of the running executable; none outside a bundle or when the executable cannot be found.
std::optional<Bundle> running_bundle();

// The executable that starts the application again: the one the bundle's Contents/Info.plist names
// (CFBundleExecutable, read now, so that a bundle replaced by an update is honoured) when
// `running_executable` lies in a bundle; otherwise `running_executable` itself.
std::filesystem::path launch_executable(const std::filesystem::path& running_executable);

}  // namespace platform
