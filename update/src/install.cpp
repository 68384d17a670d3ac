#include "update/install.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "common/error.hpp"
#include "common/log.hpp"
#include "os_error.hpp"
#include "platform/files.hpp"
#include "update/admin_script.hpp"
#include "update/bundle_check.hpp"
#include "update/extract.hpp"

extern char** environ;

namespace korvo::update {
namespace {

namespace fs = std::filesystem;
using common::fail;
using Kind = common::Error::Kind;

constexpr const char* admin_failed = "Failed to move the new app into place";

common::result<fs::path> make_temp_dir(const fs::path& parent, const std::string& prefix) {
    std::string pattern = (parent / (prefix + "XXXXXX")).string();
    if (!::mkdtemp(pattern.data())) return fail(os_error_text(errno));
    return fs::path(pattern);
}

// A release may hold directories without write or search permission (0500, 0000), which stop the
// removal of what is inside them; ours to remove, they are opened up first. Iterative: the depth of
// the tree is the archive's to choose. Links are never followed.
void open_up_directories(const fs::path& root) {
    std::vector<fs::path> pending{root};
    while (!pending.empty()) {
        const fs::path directory = std::move(pending.back());
        pending.pop_back();
        // Through a descriptor that cannot be a link, so the mode change stays on this directory.
        const int fd = ::open(directory.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat st;
        if (::fstat(fd, &st) == 0 && (st.st_mode & S_IRWXU) != S_IRWXU) {
            const std::string self = "/proc/self/fd/" + std::to_string(fd);
            ::chmod(self.c_str(), (st.st_mode & 07777) | S_IRWXU);
        }
        ::close(fd);
        std::error_code error;
        for (fs::directory_iterator it(directory, error), end; !error && it != end; it.increment(error)) {
            if (it->symlink_status(error).type() == fs::file_type::directory) pending.push_back(it->path());
        }
    }
}

void remove_tree(const fs::path& path) {
    std::error_code error;
    open_up_directories(path);
    fs::remove_all(path, error);
    // A leftover in the temporary directory is not worth failing an installation over; the system
    // cleans that directory.
    if (error) common::log::warn("could not remove {}: {}", path.string(), error.message());
}

// Sets the bundle directory's modification time to now; the outcome does not matter.
void touch(const fs::path& path) {
    const std::string target = path.string();
    char* argv[] = {const_cast<char*>("touch"), const_cast<char*>(target.c_str()), nullptr};
    pid_t pid;
    if (posix_spawnp(&pid, "touch", nullptr, nullptr, argv, environ) != 0) return;
    int status;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
}

bool is_link(const fs::path& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// A link at the install location points at a bundle that is not ours to replace in place: moving
// the new release there would put a directory where the link was and leave the linked bundle old.
std::string symlink_refused(const fs::path& install_location) {
    return "The install location `" + install_location.string() + "` is a symbolic link";
}

struct WorkDirs {
    fs::path backup;
    fs::path extracted;
    bool keep_backup = false;  // the previous bundle could not be put back and lives only there

    void clean() {
        remove_tree(extracted);
        if (!keep_backup) remove_tree(backup);
    }
};

}  // namespace

fs::path system_temp_dir() {
    if (const char* dir = std::getenv("TMPDIR"); dir && *dir == '/') return dir;
    return "/tmp";
}

asio::awaitable<common::outcome<void>> install_update(std::span<const std::uint8_t> archive, fs::path install_location,
                                                      InstallOptions options) {
    const auto probe = [&](std::string_view step) {
        if (options.probe) options.probe(step);
    };
    const fs::path temp = options.temp_dir.empty() ? system_temp_dir() : options.temp_dir;
    if (is_link(install_location)) co_return fail(Kind::file_system, symlink_refused(install_location));

    // 1. The two working directories.
    auto backup = make_temp_dir(temp, "korvo-update-backup-");
    if (!backup) co_return fail(Kind::file_system, backup.error());
    auto extracted = make_temp_dir(temp, "korvo-update-new-");
    if (!extracted) {
        remove_tree(*backup);
        co_return fail(Kind::file_system, extracted.error());
    }
    WorkDirs dirs{*backup, *extracted};

    // 2. Unpack; nothing outside the extraction directory has been touched yet.
    if (auto unpacked = extract_release(archive, dirs.extracted, [&] { probe("extracting"); }); !unpacked) {
        dirs.clean();
        co_return fail(Kind::invalid, unpacked.error());
    }
    probe("extracted");

    // Nothing moves unless the relaunch will find something to start.
    if (auto launchable = check_launchable_bundle(dirs.extracted); !launchable) {
        dirs.clean();
        co_return fail(Kind::invalid, launchable.error());
    }

    // Checked again: the location may have been swapped for a link while the archive was unpacked.
    if (is_link(install_location)) {
        dirs.clean();
        co_return fail(Kind::file_system, symlink_refused(install_location));
    }

    // 3a. One atomic step where the file system can do it: afterwards the old bundle sits where the
    // extraction directory was.
    if (options.atomic_exchange && platform::exchange_paths(dirs.extracted, install_location)) {
        // A link that slipped in between the check and the exchange: swap back, nothing replaced.
        if (is_link(dirs.extracted) && platform::exchange_paths(dirs.extracted, install_location)) {
            dirs.clean();
            co_return fail(Kind::file_system, symlink_refused(install_location));
        }
        probe("exchanged");
        touch(install_location);
        probe("touched");
        dirs.clean();
        co_return common::outcome<void>{};
    }

    // 3b. Otherwise move the installed bundle aside first.
    const fs::path aside = dirs.backup / "current_app";
    if (::rename(install_location.c_str(), aside.c_str()) != 0) {
        const int error = errno;
        if (error == EACCES || error == EPERM) {
            // 4. Not ours to move: replace it with administrator rights.
            common::result<void> replaced = fail("no administrator runner was given");
            if (options.run_admin) {
                std::string script = admin_replace_script(install_location.string(), dirs.extracted.string());
                replaced = co_await options.run_admin(std::move(script));
            }
            if (!replaced) {
                // The page gets the fixed text; the runner's reason travels as the cause.
                dirs.clean();
                co_return fail(Kind::permission, admin_failed,
                               "replacing " + install_location.string() + " as administrator: " + replaced.error());
            }
            probe("moved in");
            touch(install_location);
            probe("touched");
            dirs.clean();
            co_return common::outcome<void>{};
        }
        // 5. Any other reason, a move across file systems included: nothing has changed.
        dirs.clean();
        co_return fail(Kind::file_system, os_error_text(error));
    }
    if (is_link(aside) && ::rename(aside.c_str(), install_location.c_str()) == 0) {
        dirs.clean();
        co_return fail(Kind::file_system, symlink_refused(install_location));
    }
    probe("moved aside");

    // 6. Move the new bundle in; on failure put the old one back.
    std::string failure;
    std::error_code cleared;
    if (fs::exists(fs::symlink_status(install_location))) fs::remove_all(install_location, cleared);
    if (cleared) {
        failure = os_error_text(cleared.value());
    } else if (::rename(dirs.extracted.c_str(), install_location.c_str()) != 0) {
        failure = os_error_text(errno);
    }
    if (!failure.empty()) {
        if (::rename(aside.c_str(), install_location.c_str()) != 0) {
            dirs.keep_backup = true;
            common::log::warn("could not put the previous bundle back at {}; it is kept at {}",
                              install_location.string(), aside.string());
        }
        dirs.clean();
        co_return fail(Kind::file_system, failure);
    }
    probe("moved in");

    // 7, 8.
    touch(install_location);
    probe("touched");
    dirs.clean();
    co_return common::outcome<void>{};
}

}  // namespace korvo::update
