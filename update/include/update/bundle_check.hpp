#pragma once
// Whether an unpacked release is the one announced and can be launched: the installation puts nothing
// in place that the relaunch could not start, so a signed but broken release (empty, without its
// executable) leaves the installed bundle alone; nor a signed release of another version, so that a
// server cannot take the app back to an older release or offer the same one again and again.
#include <filesystem>
#include <string_view>

#include "common/expected.hpp"

namespace korvo::update {

// `bundle` must hold Contents/Info.plist (XML or binary) whose CFBundleExecutable names a regular,
// executable file directly in Contents/MacOS/, and whose CFBundleShortVersionString is
// `announced_version` (read as the manifest's version is). Nothing is followed through a symbolic
// link. Fails with "The release is not a launchable app bundle: {why}", or with "The release archive
// holds version {found}, not the announced {announced}" ("holds no version" without the entry).
common::result<void> check_release_bundle(const std::filesystem::path& bundle, std::string_view announced_version);

}  // namespace korvo::update
