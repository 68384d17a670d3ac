// A file replaced whole, through a temporary file in the same folder and a rename.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/files.hpp"

namespace platform {
namespace {

namespace fs = std::filesystem;

common::unexpected<common::Error> refused(const fs::path& file, int error) {
    std::string text = "could not write ";
    text.append(file.string()).append(": ").append(std::strerror(error));
    return common::fail(std::move(text));
}

// The temporary file, removed when the write does not get as far as the rename.
class Temporary {
  public:
    explicit Temporary(std::string path) : path_(std::move(path)) {}
    ~Temporary() {
        if (fd_ >= 0) ::close(fd_);
        if (!renamed_) ::unlink(path_.c_str());
    }
    Temporary(const Temporary&) = delete;
    Temporary& operator=(const Temporary&) = delete;
    std::string& path() { return path_; }
    int fd() const { return fd_; }
    void opened(int fd) { fd_ = fd; }
    // Closes the file; false (with errno) when the last write-back fails.
    bool close() {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }
    void renamed() { renamed_ = true; }

  private:
    std::string path_;
    int fd_ = -1;
    bool renamed_ = false;
};

bool write_all(int fd, std::string_view content) {
    while (!content.empty()) {
        const ssize_t n = ::write(fd, content.data(), content.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        content.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Makes `folder` and the folders missing above it, each with `permissions` less the umask; 0 when it is
// there afterwards, otherwise the system's error.
int make_folders(const fs::path& folder, fs::perms permissions) {
    struct stat status {};
    if (::stat(folder.c_str(), &status) == 0) return S_ISDIR(status.st_mode) ? 0 : ENOTDIR;
    if (errno != ENOENT) return errno;
    const fs::path parent = folder.parent_path();
    if (!parent.empty() && parent != folder) {
        if (const int error = make_folders(parent, permissions); error != 0) return error;
    }
    // Another writer may make it in the meantime; what matters is that it is there.
    if (::mkdir(folder.c_str(), static_cast<mode_t>(permissions)) != 0 && errno != EEXIST) return errno;
    return 0;
}

}  // namespace

common::result<void> write_file_atomically(const fs::path& file, std::string_view content, fs::perms permissions,
                                           fs::perms folder_permissions) {
    const fs::path folder = file.parent_path().empty() ? fs::path(".") : file.parent_path();
    if (const int error = make_folders(folder, folder_permissions); error != 0) {
        std::string text = "could not create ";
        text.append(folder.string()).append(": ").append(std::strerror(error));
        return common::fail(std::move(text));
    }
    // Hidden and unpredictable, so that two writers never share one, and readers of the folder skip it.
    std::string name = ".";
    name.append(file.filename().string()).append(".XXXXXX");
    Temporary temporary((folder / name).string());
    const int fd = ::mkostemp(temporary.path().data(), O_CLOEXEC);
    if (fd < 0) return refused(file, errno);
    temporary.opened(fd);
    // mkostemp makes the file private (0600); the finished file gets the permissions asked for. They
    // are set as given rather than through the umask, which cannot be read without changing it for
    // every thread.
    if (::fchmod(fd, static_cast<mode_t>(permissions)) != 0 || !write_all(fd, content) || ::fsync(fd) != 0 ||
        !temporary.close()) {
        return refused(file, errno);
    }
    if (::rename(temporary.path().c_str(), file.c_str()) != 0) return refused(file, errno);
    temporary.renamed();
    // The rename itself is on disk only once the folder is.
    const int folder_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder_fd < 0) return refused(file, errno);
    const bool synced = ::fsync(folder_fd) == 0;
    const int sync_error = errno;
    ::close(folder_fd);
    if (!synced) return refused(file, sync_error);
    return {};
}

}  // namespace platform
