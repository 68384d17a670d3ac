#include "temp_dir.hpp"

#include <stdlib.h>

#include <stdexcept>
#include <system_error>

#include "process.hpp"

namespace testsupport {

TempDir::TempDir(const std::filesystem::path& parent, const std::string& prefix) {
    std::string pattern = (parent / (prefix + "XXXXXX")).string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed in " + parent.string());
    path_ = pattern;
}

TempDir::~TempDir() {
    // A test may leave read-only directories behind; open them up so they can be removed.
    run_process({"/bin/chmod", "-R", "u+rwx", path_.string()});
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

}  // namespace testsupport
