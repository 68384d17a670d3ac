#include "update/install.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/error.hpp"
#include "common/expected.hpp"
#include "common/log.hpp"
#include "os_error.hpp"
#include "platform/files.hpp"
#include "update/admin_script.hpp"
#include "update/bundle_check.hpp"
#include "update/extract.hpp"
#include "update/work_area.hpp"

namespace korvo::update {
namespace {

namespace fs = std::filesystem;
using common::fail;

constexpr const char* admin_failed = "Failed to move the new app into place";

// Sets the bundle directory's times to now; the outcome does not matter. Done in this process: a child
// left running by an installation killed at that moment would go on after it, and create a file where
// the bundle was if the bundle had gone meanwhile.
void touch(const fs::path& path) { (void)::utimensat(AT_FDCWD, path.c_str(), nullptr, 0); }

bool is_link(const fs::path& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// A link at the install location points at a bundle that is not ours to replace in place: moving
// the new release there would put a directory where the link was and leave the linked bundle old.
std::string symlink_refused(const fs::path& install_location) {
    return "The install location `" + install_location.string() + "` is a symbolic link";
}

}  // namespace

asio::awaitable<common::result<void>> install_update(WorkArea& area, std::string_view announced_version,
                                                     InstallOptions options) {
    const auto probe = [&](std::string_view step) {
        if (options.probe) options.probe(step);
    };
    const fs::path install_location = area.install_location();
    if (is_link(install_location)) {
        area.remove();
        co_return fail(symlink_refused(install_location));
    }

    // 2. Unpack; nothing outside the extraction directory has been touched yet. What the archive
    // expands to is measured first, so that nothing is written for an archive that would not fit.
    if (auto measured = check_expansion(area.archive(), area.extracted(), options.limits); !measured) {
        area.remove();
        co_return fail(measured.error());
    }
    if (auto unpacked = extract_release(area.archive(), area.extracted(), [&] { probe("extracting"); }); !unpacked) {
        area.remove();
        co_return fail(unpacked.error());
    }
    // Its space is the new bundle's now.
    ::unlink(area.archive().c_str());
    probe("extracted");

    // Nothing moves unless it is the release announced and the relaunch will find something to start.
    if (auto acceptable = check_release_bundle(area.extracted(), announced_version); !acceptable) {
        area.remove();
        co_return fail(acceptable.error());
    }

    // Checked again: the location may have been swapped for a link while the archive was unpacked.
    if (is_link(install_location)) {
        area.remove();
        co_return fail(symlink_refused(install_location));
    }

    // 3a. One atomic step where the file system can do it: afterwards the old bundle sits where the
    // extraction directory was.
    if (options.atomic_exchange && platform::exchange_paths(area.extracted(), install_location)) {
        // A link that slipped in between the check and the exchange: swap back, nothing replaced.
        if (is_link(area.extracted()) && platform::exchange_paths(area.extracted(), install_location)) {
            area.remove();
            co_return fail(symlink_refused(install_location));
        }
        probe("exchanged");
        touch(install_location);
        probe("touched");
        area.remove();
        co_return common::result<void>{};
    }

    // 3b. Otherwise move the installed bundle aside first.
    const fs::path aside = area.backup() / "current_app";
    // Working directories that could not be made beside the bundle mean it is not ours to move.
    if (!area.beside() || ::rename(install_location.c_str(), aside.c_str()) != 0) {
        const int error = area.beside() ? errno : EACCES;
        if (error == EACCES || error == EPERM) {
            // 4. Not ours to move: replace it with administrator rights.
            common::result<void> replaced = fail("no administrator runner was given");
            if (options.run_admin) {
                std::string script = admin_replace_script(install_location.string(), area.extracted().string());
                replaced = co_await options.run_admin(std::move(script));
            }
            if (!replaced) {
                // The page gets the fixed text; the runner's whole failure travels as the cause.
                area.remove();
                common::Error cause = std::move(replaced).error();
                std::string step = "replacing ";
                step.append(install_location.string()).append(" as administrator: ");
                cause.text.insert(0, step);
                co_return fail(admin_failed, std::move(cause));
            }
            probe("moved in");
            touch(install_location);
            probe("touched");
            area.remove();
            co_return common::result<void>{};
        }
        // 5. Any other reason, a move across file systems included: nothing has changed.
        area.remove();
        co_return fail(os_error_text(error));
    }
    if (is_link(aside) && ::rename(aside.c_str(), install_location.c_str()) == 0) {
        area.remove();
        co_return fail(symlink_refused(install_location));
    }
    probe("moved aside");

    // 6. Move the new bundle in; on failure put the old one back.
    std::string failure;
    std::error_code cleared;
    if (fs::exists(fs::symlink_status(install_location))) fs::remove_all(install_location, cleared);
    if (cleared) {
        failure = os_error_text(cleared.value());
    } else if (::rename(area.extracted().c_str(), install_location.c_str()) != 0) {
        failure = os_error_text(errno);
    }
    if (!failure.empty()) {
        if (::rename(aside.c_str(), install_location.c_str()) != 0) {
            area.keep_backup();
            common::log::warn("could not put the previous bundle back at {}; it is kept at {}",
                              install_location.string(), aside.string());
        }
        area.remove();
        co_return fail(failure);
    }
    probe("moved in");

    // 7, 8.
    touch(install_location);
    probe("touched");
    area.remove();
    co_return common::result<void>{};
}

}  // namespace korvo::update
