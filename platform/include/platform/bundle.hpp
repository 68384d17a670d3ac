#pragma once
// The application bundle this process runs from, read from the bundle directory itself:
// ".../X.app/Contents/MacOS/<executable>" is inside the bundle X.app, whose Contents/Info.plist
// (XML or binary property list) holds its identifier. Every call looks at the files afresh; a parsed
// Info.plist is reused only while the file on disk is unchanged.
#include <filesystem>
#include <optional>
#include <string>

namespace platform {

struct MainBundle {
    // The bundle directory when the executable lies in Contents/MacOS of one; otherwise the
    // directory holding the executable.
    std::filesystem::path path;
    // CFBundleIdentifier of Contents/Info.plist, when the file has one that is a string.
    std::optional<std::string> identifier;
    // CFBundleName (falling back to CFBundleDisplayName), for showing to the user.
    std::optional<std::string> name;
    // CFBundleExecutable: the program in Contents/MacOS that starts the app.
    std::optional<std::string> executable;
};

// The bundle around the given executable path.
MainBundle bundle_of_executable(const std::filesystem::path& executable);

// The bundle around the running executable.
MainBundle main_bundle();

// The executable that starts the application again: the one the bundle's Contents/Info.plist names
// (CFBundleExecutable, read now, so that a bundle replaced by an update is honoured) when
// `running_executable` lies in Contents/MacOS of a bundle; otherwise `running_executable` itself.
std::filesystem::path launch_executable(const std::filesystem::path& running_executable);

}  // namespace platform
