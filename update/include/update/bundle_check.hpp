#pragma once
// Whether an unpacked release can be launched: the installation puts nothing in place that the
// relaunch could not start, so a signed but broken release (empty, without its executable) leaves
// the installed bundle alone.
#include <filesystem>

#include "common/expected.hpp"

namespace korvo::update {

// `bundle` must hold Contents/Info.plist (XML or binary) whose CFBundleExecutable names a regular,
// executable file directly in Contents/MacOS/. Nothing is followed through a symbolic link. Fails
// with "The release is not a launchable app bundle: {why}".
common::result<void> check_launchable_bundle(const std::filesystem::path& bundle);

}  // namespace korvo::update
