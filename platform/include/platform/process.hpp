#pragma once
// What only the operating system knows about the running process. The one place that asks it;
// everything else takes these answers (the command line itself comes from main).
#include <filesystem>

#include "common/expected.hpp"

namespace platform {

// The running executable's path as the system reports it now. After the file has been replaced or
// removed on disk this is still the path it was started from. Fails as `file_system` with the
// system's error text; the cause names what was asked.
common::result<std::filesystem::path> executable_path();

}  // namespace platform
