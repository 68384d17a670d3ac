/*
 * Decides whether an unpacked release is an app bundle that can start and is the version that was
 * announced. The check walks from the bundle directory down through descriptors, each opened
 * relative to the one above it and without following a symbolic link in the last step. It reads
 * Contents/Info.plist into memory once, takes the executable's name from it, looks for that file
 * under Contents/MacOS, and compares the version last. The first failed step ends the check with
 * its own text.
 */
#include "update/bundle_check.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>

#include "common/semver.hpp"
#include "platform/property_list.hpp"

namespace korvo::update {
namespace {

// An Info.plist is a few kilobytes; one far larger is not read.
constexpr off_t max_info_plist_size = 1024 * 1024;

common::unexpected<common::Error> not_launchable(const std::string& why) {
    return common::fail("The release is not a launchable app bundle: " + why);
}

// Owns one descriptor and closes it on every way out of the check; a negative value stands for a
// failed open and is not closed.
class Fd {
  public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    // A copy would close the same number twice, and by the second close that number may belong to
    // another open file.
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }

  private:
    int fd_;
};

// Returns -1 when the name is missing, is not a directory or is a symbolic link.
int open_directory(int parent, const char* name) {
    return ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// The string entry `key` of the plist held in `bytes`, or "" when it is not a plist dictionary with
// that string entry.
std::string plist_string(const std::string& bytes, std::string_view key) {
    const std::optional<platform::PropertyStrings> strings = platform::property_list_strings(bytes);
    if (!strings) return {};
    const auto found = strings->find(key);
    return found == strings->end() ? std::string() : found->second;
}

// The release pipeline writes the announced version into the bundle; anything else is a release
// other than the one announced (an older one announced as newer, or the running one again).
common::result<void> check_version(const std::string& plist, std::string_view announced) {
    // A missing entry and an empty one give the same empty string, and both end in the text about
    // no version.
    const std::string version = plist_string(plist, "CFBundleShortVersionString");
    std::string text;
    if (version.empty()) {
        text = "The release archive holds no version, not the announced ";
    } else {
        // Read as the manifest's version is read: leading "v"s dropped, printed back.
        std::string_view digits = version;
        while (digits.starts_with('v')) digits.remove_prefix(1);
        // The comparison is between printed forms, so `announced` must be in the form to_string
        // prints. With "v1.4.0" in the plist, "1.4.0" is parsed and matches an announced "1.4.0";
        // a version that does not parse counts as a mismatch.
        const auto parsed = common::parse_semver(digits);
        if (parsed && common::to_string(*parsed) == announced) return {};
        text = "The release archive holds version ";
        text.append(version).append(", not the announced ");
    }
    text.append(announced);
    return common::fail(std::move(text));
}

}  // namespace

common::result<void> check_release_bundle(const std::filesystem::path& bundle, std::string_view announced_version) {
    const Fd root(::open(bundle.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!root.valid()) return not_launchable("its directory cannot be opened");
    const Fd contents(open_directory(root.get(), "Contents"));
    if (!contents.valid()) return not_launchable("it has no Contents directory");

    const Fd plist(::openat(contents.get(), "Info.plist", O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st;
    // The order matters: fstat runs only on a valid descriptor, and st_mode is read only after
    // fstat has filled it. The size used below has a meaning for a regular file only.
    if (!plist.valid() || ::fstat(plist.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return not_launchable("Contents/Info.plist is missing");
    }
    if (st.st_size > max_info_plist_size) return not_launchable("Contents/Info.plist is larger than 1 MiB");
    std::string bytes(static_cast<std::size_t>(st.st_size), '\0');
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::read(plist.get(), bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // A read of 0 bytes means the file became shorter after fstat; without this the loop would
        // never end.
        if (n <= 0) return not_launchable("Contents/Info.plist cannot be read");
        done += static_cast<std::size_t>(n);
    }

    const std::string executable = plist_string(bytes, "CFBundleExecutable");
    if (executable.empty()) return not_launchable("Contents/Info.plist names no CFBundleExecutable");
    // The name must be a single path component, so that the lookup stays in Contents/MacOS. A NUL
    // inside it would cut c_str() short, and a different name from the one in the plist would be
    // checked.
    if (executable == "." || executable == ".." || executable.find('/') != std::string::npos ||
        executable.find('\0') != std::string::npos) {
        return not_launchable("CFBundleExecutable `" + executable + "` is not a file name");
    }
    const Fd macos(open_directory(contents.get(), "MacOS"));
    struct stat exe;
    if (!macos.valid() || ::fstatat(macos.get(), executable.c_str(), &exe, AT_SYMLINK_NOFOLLOW) != 0) {
        return not_launchable("Contents/MacOS/" + executable + " is missing");
    }
    // One execute bit for owner, group or others is enough: 0755 & 0111 is 0111 and passes, 0644 &
    // 0111 is 0 and fails.
    if (!S_ISREG(exe.st_mode) || (exe.st_mode & 0111) == 0) {
        return not_launchable("Contents/MacOS/" + executable + " is not an executable file");
    }
    return check_version(bytes, announced_version);
}

}  // namespace korvo::update
