#include "update/bundle_check.hpp"

#include <fcntl.h>
#include <plist/plist.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <string>

namespace korvo::update {
namespace {

// An Info.plist is a few kilobytes; one far larger is not read.
constexpr off_t max_info_plist_size = 1024 * 1024;

common::unexpected<std::string> not_launchable(const std::string& why) {
    return common::fail("The release is not a launchable app bundle: " + why);
}

class Fd {
  public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }

  private:
    int fd_;
};

int open_directory(int parent, const char* name) {
    return ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// CFBundleExecutable of the plist held in `bytes`, or "" when it is not a plist dictionary with
// that string entry.
std::string bundle_executable(const std::string& bytes) {
    plist_t root = nullptr;
    plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
    if (!root) return {};
    const std::unique_ptr<void, void (*)(plist_t)> owned(root, plist_free);
    if (plist_get_node_type(root) != PLIST_DICT) return {};
    plist_t node = plist_dict_get_item(root, "CFBundleExecutable");
    if (!node || plist_get_node_type(node) != PLIST_STRING) return {};
    char* value = nullptr;
    plist_get_string_val(node, &value);
    std::string name = value ? value : "";
    std::free(value);
    return name;
}

}  // namespace

common::result<void> check_launchable_bundle(const std::filesystem::path& bundle) {
    const Fd root(::open(bundle.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!root.valid()) return not_launchable("its directory cannot be opened");
    const Fd contents(open_directory(root.get(), "Contents"));
    if (!contents.valid()) return not_launchable("it has no Contents directory");

    const Fd plist(::openat(contents.get(), "Info.plist", O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st;
    if (!plist.valid() || ::fstat(plist.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return not_launchable("Contents/Info.plist is missing");
    }
    if (st.st_size > max_info_plist_size) return not_launchable("Contents/Info.plist is larger than 1 MiB");
    std::string bytes(static_cast<std::size_t>(st.st_size), '\0');
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::read(plist.get(), bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return not_launchable("Contents/Info.plist cannot be read");
        done += static_cast<std::size_t>(n);
    }

    const std::string executable = bundle_executable(bytes);
    if (executable.empty()) return not_launchable("Contents/Info.plist names no CFBundleExecutable");
    if (executable == "." || executable == ".." || executable.find('/') != std::string::npos ||
        executable.find('\0') != std::string::npos) {
        return not_launchable("CFBundleExecutable `" + executable + "` is not a file name");
    }
    const Fd macos(open_directory(contents.get(), "MacOS"));
    struct stat exe;
    if (!macos.valid() || ::fstatat(macos.get(), executable.c_str(), &exe, AT_SYMLINK_NOFOLLOW) != 0) {
        return not_launchable("Contents/MacOS/" + executable + " is missing");
    }
    if (!S_ISREG(exe.st_mode) || (exe.st_mode & 0111) == 0) {
        return not_launchable("Contents/MacOS/" + executable + " is not an executable file");
    }
    return {};
}

}  // namespace korvo::update
