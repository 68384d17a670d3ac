#pragma once
// The XDG base folders, by the base directory rules.
#include <cstdlib>
#include <filesystem>
#include <functional>

namespace platform {

// The XDG base folders, read afresh at every call.
enum class XdgBase { config, data, cache, state };

// Reads one environment variable; null when it is not set.
using EnvironmentLookup = std::function<const char*(const char*)>;

// The user's home folder: $HOME when it holds an absolute path, else the one the user database names,
// else "/".
std::filesystem::path home_folder(const EnvironmentLookup& lookup = std::getenv);

// $XDG_CONFIG_HOME, $XDG_DATA_HOME, $XDG_CACHE_HOME or $XDG_STATE_HOME when it holds an absolute path;
// otherwise (unset, empty or relative, which the base directory rules say to ignore) the default
// under the home folder (home_folder): .config, .local/share, .cache, .local/state.
std::filesystem::path xdg_base_folder(XdgBase which, const EnvironmentLookup& lookup = std::getenv);

}  // namespace platform
