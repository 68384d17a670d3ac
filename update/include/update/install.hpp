#pragma once
// Replacing the installed bundle with the contents of a verified release archive.
#include <functional>
#include <string>
#include <string_view>

#include <asio/awaitable.hpp>

#include "common/error.hpp"
#include "common/expected.hpp"
#include "update/extract.hpp"
#include "update/work_area.hpp"

namespace korvo::update {

// Runs an administrator script (see admin_script.hpp) and reports whether it ran and succeeded.
using AdminRunner = std::function<asio::awaitable<common::result<void>>(std::string script)>;

struct InstallOptions {
    // Used when the install location cannot be moved for lack of permission; without one, that
    // installation fails with "Failed to move the new app into place".
    AdminRunner run_admin;
    // Whether to try the atomic exchange first; tests turn it off to take the two-step path.
    bool atomic_exchange = true;
    // What the archive may expand to; tests lower them.
    ExpansionLimits limits;
    // Tests: called at each step ("extracting" after every archive entry, then "extracted",
    // "exchanged" or "moved aside", "moved in", "touched").
    std::function<void(std::string_view step)> probe;
};

// Unpacks the verified archive at `area.archive()` into the area's extraction directory and puts it
// in place of the area's install location, once the unpacked bundle proves to be the release
// `announced_version` and launchable. Where the file system can exchange two directories atomically,
// the install location holds a complete bundle, old or new, at every instant; elsewhere the old
// bundle is moved aside first and restored when the new one cannot be moved in. The area is removed
// before this returns, whatever the outcome. Failures: the system's error text, an archive text, a
// release text (bundle_check.hpp), or "Failed to move the new app into place" (with the
// administrator runner's reason as the cause).
asio::awaitable<common::result<void>> install_update(WorkArea& area, std::string_view announced_version,
                                                     InstallOptions options);

}  // namespace korvo::update
