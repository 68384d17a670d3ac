#pragma once
// The two working directories of one installation, made beside the install location so that every
// rename between them and the bundle stays on one file system (a temporary directory on tmpfs made
// each of those renames fail with EXDEV). Both are hidden, private (0700) and locked for as long as
// the installation holds them, which tells them apart from those of an installation that was killed.
#include <filesystem>
#include <string_view>

#include "common/expected.hpp"

namespace korvo::update {

inline constexpr std::string_view backup_dir_prefix = ".korvo-update-backup-";
inline constexpr std::string_view extract_dir_prefix = ".korvo-update-new-";

class WorkArea {
  public:
    WorkArea() = default;
    ~WorkArea();
    WorkArea(WorkArea&& other) noexcept;
    WorkArea& operator=(WorkArea&& other) noexcept;
    WorkArea(const WorkArea&) = delete;
    WorkArea& operator=(const WorkArea&) = delete;

    const std::filesystem::path& install_location() const { return install_location_; }
    // Receives the downloaded archive and, later, the installed bundle as "current_app".
    const std::filesystem::path& backup() const { return backup_; }
    // Receives the unpacked release, which becomes the new bundle.
    const std::filesystem::path& extracted() const { return extracted_; }
    // Whether the directories lie beside the install location. Not when the user may not write there:
    // then they lie in the system's temporary directory, and only the administrator path can
    // replace the bundle.
    bool beside() const { return beside_; }
    // The archive as it is downloaded: a private file in the backup directory.
    std::filesystem::path archive() const { return backup_ / "release.tar.gz"; }

    // The previous bundle could not be put back and lives only in the backup directory: it is kept
    // when the area is removed.
    void keep_backup() { keep_backup_ = true; }

    // Removes both directories with what is left in them (the backup directory unless kept) and
    // lets go of the locks. Also done when the area goes out of scope.
    void remove();

  private:
    friend common::result<WorkArea> open_work_area(const std::filesystem::path& install_location);

    std::filesystem::path install_location_;
    std::filesystem::path backup_;
    std::filesystem::path extracted_;
    int backup_lock_ = -1;
    int extract_lock_ = -1;
    bool keep_backup_ = false;
    bool beside_ = true;
};

// Makes and locks both directories in the install location's parent directory, or in the system's
// temporary directory when the user may not write that parent. Fails as `file_system` with the
// system's error text.
common::result<WorkArea> open_work_area(const std::filesystem::path& install_location);

// Removes the working directories beside `install_location` (and in the system's temporary directory)
// that no running installation holds: what an installation killed part-way left behind. Gives how
// many were removed; failures are logged.
int remove_stale_work_areas(const std::filesystem::path& install_location);

// The system's temporary directory: $TMPDIR when set and absolute, else /tmp.
std::filesystem::path system_temp_dir();

// Removes a tree the installation made, whatever modes the release gave its directories. Links are
// never followed. A failure is logged: it leaves a leftover, never a broken installation.
void remove_tree(const std::filesystem::path& path);

}  // namespace korvo::update
