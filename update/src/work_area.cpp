#include "update/work_area.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "common/log.hpp"
#include "os_error.hpp"

namespace korvo::update {
namespace {

namespace fs = std::filesystem;

// A directory can be removed by a cleaner between mkdtemp and flock; a few fresh names settle it.
constexpr int make_attempts = 8;

void close_fd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

int open_directory(const fs::path& path) {
    return ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// Whether `fd` is still the directory at `path`: a cleaner that took it before our lock has removed it.
bool still_there(int fd, const fs::path& path) {
    struct stat held, named;
    return ::fstat(fd, &held) == 0 && held.st_nlink > 0 && ::lstat(path.c_str(), &named) == 0 &&
           held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

std::string in_parent(std::string_view what, const fs::path& parent) {
    std::string text(what);
    text.append(" in ").append(parent.native());
    return text;
}

// A new directory `<parent>/<prefix>XXXXXX` (0700), locked; the lock lives as long as the descriptor.
// Fails with the errno of the last attempt.
common::expected<std::pair<fs::path, int>, int> make_locked_dir(const fs::path& parent, std::string_view prefix) {
    int last_error = EEXIST;
    for (int attempt = 0; attempt < make_attempts; ++attempt) {
        std::string pattern = parent.string();
        pattern.append("/").append(prefix).append("XXXXXX");
        if (!::mkdtemp(pattern.data())) return common::unexpected(errno);
        const fs::path path(pattern);
        const int fd = open_directory(path);
        if (fd < 0) {
            last_error = errno;
            continue;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && still_there(fd, path)) return std::pair{path, fd};
        last_error = errno != 0 ? errno : EEXIST;
        ::close(fd);
    }
    return common::unexpected(last_error);
}

bool lacks_permission(int error) { return error == EACCES || error == EPERM || error == EROFS; }

// A release may hold directories without write or search permission (0500, 0000), which stop the
// removal of what is inside them; ours to remove, they are opened up first. Iterative: the depth of
// the tree is the archive's to choose. Links are never followed.
void open_up_directories(const fs::path& root) {
    std::vector<fs::path> pending{root};
    while (!pending.empty()) {
        const fs::path directory = std::move(pending.back());
        pending.pop_back();
        // Neither call follows a link in the last place, so the mode change stays on this directory even
        // if the entry is swapped for a link in between (the change then fails).
        struct stat st;
        if (::fstatat(AT_FDCWD, directory.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode) &&
            (st.st_mode & S_IRWXU) != S_IRWXU) {
            ::fchmodat(AT_FDCWD, directory.c_str(), (st.st_mode & 07777) | S_IRWXU, AT_SYMLINK_NOFOLLOW);
        }
        std::error_code error;
        for (fs::directory_iterator it(directory, error), end; !error && it != end; it.increment(error)) {
            if (it->symlink_status(error).type() == fs::file_type::directory) pending.push_back(it->path());
        }
    }
}

}  // namespace

void remove_tree(const fs::path& path) {
    std::error_code error;
    if (!fs::exists(fs::symlink_status(path, error))) return;
    open_up_directories(path);
    fs::remove_all(path, error);
    if (error) common::log::warn("could not remove {}: {}", path.string(), error.message());
}

WorkArea::~WorkArea() { remove(); }

WorkArea::WorkArea(WorkArea&& other) noexcept
    : install_location_(std::move(other.install_location_)),
      backup_(std::move(other.backup_)),
      extracted_(std::move(other.extracted_)),
      backup_lock_(std::exchange(other.backup_lock_, -1)),
      extract_lock_(std::exchange(other.extract_lock_, -1)),
      keep_backup_(other.keep_backup_) {
    other.backup_.clear();
    other.extracted_.clear();
}

WorkArea& WorkArea::operator=(WorkArea&& other) noexcept {
    if (this != &other) {
        remove();
        install_location_ = std::move(other.install_location_);
        backup_ = std::exchange(other.backup_, {});
        extracted_ = std::exchange(other.extracted_, {});
        backup_lock_ = std::exchange(other.backup_lock_, -1);
        extract_lock_ = std::exchange(other.extract_lock_, -1);
        keep_backup_ = other.keep_backup_;
    }
    return *this;
}

void WorkArea::remove() {
    // Removed while still locked, so that no cleaner takes a directory that is half gone.
    if (!extracted_.empty()) remove_tree(extracted_);
    if (!backup_.empty() && !keep_backup_) remove_tree(backup_);
    extracted_.clear();
    backup_.clear();
    close_fd(extract_lock_);
    close_fd(backup_lock_);
}

fs::path system_temp_dir() {
    if (const char* dir = std::getenv("TMPDIR"); dir && *dir == '/') return dir;
    return "/tmp";
}

common::result<WorkArea> open_work_area(const fs::path& install_location) {
    WorkArea area;
    area.install_location_ = install_location;
    fs::path parent = install_location.parent_path();
    auto backup = make_locked_dir(parent, backup_dir_prefix);
    if (!backup && lacks_permission(backup.error())) {
        // Not ours to write beside: only the administrator can replace this bundle, and their move
        // crosses file systems where it must.
        parent = system_temp_dir();
        area.beside_ = false;
        backup = make_locked_dir(parent, backup_dir_prefix);
    }
    if (!backup) {
        return common::fail(os_error_text(backup.error()),
                            common::Error(in_parent("making a working directory", parent)));
    }
    area.backup_ = backup->first;
    area.backup_lock_ = backup->second;
    auto extracted = make_locked_dir(parent, extract_dir_prefix);
    if (!extracted) {
        return common::fail(os_error_text(extracted.error()),
                            common::Error(in_parent("making a working directory", parent)));
    }
    area.extracted_ = extracted->first;
    area.extract_lock_ = extracted->second;
    return area;
}

namespace {

// An installation killed between moving the bundle aside and moving the new one in left the only
// copy of the bundle in its backup directory: that goes back in place instead of away.
void restore_bundle(const fs::path& backup, const fs::path& install_location) {
    if (install_location.empty() || fs::exists(fs::symlink_status(install_location))) return;
    const fs::path aside = backup / "current_app";
    if (::rename(aside.c_str(), install_location.c_str()) != 0 && errno != ENOENT) {
        common::log::warn("could not put the previous bundle back at {} from {}: {}", install_location.string(),
                          aside.string(), os_error_text(errno));
    }
}

int remove_stale_in(const fs::path& parent, const fs::path& install_location) {
    int removed = 0;
    std::error_code error;
    std::vector<fs::path> candidates;
    for (fs::directory_iterator it(parent, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (!name.starts_with(backup_dir_prefix) && !name.starts_with(extract_dir_prefix)) continue;
        if (it->symlink_status(error).type() == fs::file_type::directory) candidates.push_back(it->path());
    }
    for (const fs::path& path : candidates) {
        int fd = open_directory(path);
        if (fd < 0) continue;
        // A running installation holds its lock until its directories are gone.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            if (path.filename().string().starts_with(backup_dir_prefix)) restore_bundle(path, install_location);
            remove_tree(path);
            if (!fs::exists(fs::symlink_status(path, error))) ++removed;
        }
        close_fd(fd);
    }
    return removed;
}

}  // namespace

int remove_stale_work_areas(const fs::path& install_location) {
    // The temporary directory holds those of installations that needed the administrator.
    return remove_stale_in(install_location.parent_path(), install_location) + remove_stale_in(system_temp_dir(), {});
}

}  // namespace korvo::update
