/*
 * Unpacks a gzip-compressed tar release into an existing directory, and can measure beforehand
 * what it would take on disk. Both passes read through the same source and reader, and walk the
 * entries with one shared loop. The archive's single top-level directory is stripped, so its
 * contents land directly in the destination. Paths are split into components and opened one
 * directory at a time from the root descriptor, which keeps writes from passing through symbolic
 * links. Directory modes are collected on the way and set after the last entry. A failure ends the
 * pass and leaves what was already unpacked in place.
 */
#include "update/extract.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "archive_library.hpp"
#include "os_error.hpp"

namespace korvo::update {
namespace {

using common::fail;
using Components = std::vector<std::string>;

// Owns one descriptor. Declaring the moves removes the copies, and a moved-from object holds -1,
// so exactly one object closes the number.
class Fd {
  public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(Fd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            // The descriptor held so far is closed first; open_parent relies on this when it steps
            // from one directory to the next.
            if (fd_ >= 0) ::close(fd_);
            fd_ = other.fd_;
            other.fd_ = -1;
        }
        return *this;
    }
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }

  private:
    int fd_;
};

// Texts are appended piece by piece: chains of `+` over temporaries make GCC 12 warn (-Wrestrict) at
// -O3 inside the library's string code.
void append_quoted(std::string& text, std::string_view path) {
    text.push_back('`');
    text.append(path);
    text.push_back('`');
}

// "The archive entry `{path}`{what}".
std::string about_entry(std::string_view path, std::string_view what) {
    std::string text = "The archive entry ";
    text.reserve(text.size() + path.size() + 2 + what.size());
    append_quoted(text, path);
    text.append(what);
    return text;
}

// Splits an entry path into its components, without empty and "." ones. Fails for absolute paths
// and for any "..".
common::result<Components> split_entry_path(std::string_view path) {
    if (!path.empty() && path.front() == '/') return fail(about_entry(path, " has an absolute path"));
    Components components;
    std::size_t start = 0;
    // `<=` lets a last, empty part be looked at; substr accepts a start equal to the size.
    // "app//./bin/" gives "app", "", ".", "bin" and "", of which "app" and "bin" are kept. An
    // empty path gives no components and no error.
    while (start <= path.size()) {
        const auto end = std::min(path.find('/', start), path.size());
        const std::string_view part = path.substr(start, end - start);
        if (part == "..") return fail(about_entry(path, " leads outside the extraction directory"));
        if (!part.empty() && part != ".") components.emplace_back(part);
        start = end + 1;
    }
    return components;
}

// Used after a failed open to choose the clearer error text; a failing fstatat counts as no link.
bool is_symlink_at(int dir, const std::string& name) {
    struct stat st;
    return ::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

std::string through_symlink(std::string_view path) {
    return about_entry(path, " would be written through a symbolic link");
}

// Opens the directory that `components` (all but the last of an entry's path) name under `root`,
// creating missing directories, never following a symbolic link.
common::result<Fd> open_parent(int root, const Components& components, std::size_t count, std::string_view entry,
                               bool create) {
    // A duplicate, so that stepping on or returning closes this descriptor and never the caller's
    // root. With `count` 0 the result is the root itself.
    Fd current(::dup(root));
    if (!current.valid()) return fail(os_error_text(errno));
    for (std::size_t i = 0; i < count; ++i) {
        const std::string& name = components[i];
        // Only one component is opened at a time, because O_NOFOLLOW looks at the last component
        // of a path alone; in a longer path, links in the middle would be followed.
        int fd = ::openat(current.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0 && errno == ENOENT && create) {
            // A directory the archive does not list gets the usual mode, whatever the umask.
            if (::mkdirat(current.get(), name.c_str(), 0755) != 0 && errno != EEXIST) return fail(os_error_text(errno));
            // Opened again with the same flags, also after EEXIST, so whatever now has the name
            // must still be a real directory.
            fd = ::openat(current.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (fd >= 0 && ::fchmod(fd, 0755) != 0) {
                const int error = errno;
                ::close(fd);
                return fail(os_error_text(error));
            }
        }
        if (fd < 0) {
            // Saved before is_symlink_at, whose own system call may overwrite errno.
            const int error = errno;
            if (is_symlink_at(current.get(), name)) return fail(through_symlink(entry));
            return fail(os_error_text(error));
        }
        current = Fd(fd);
    }
    return current;
}

// Makes room for a non-directory entry: an earlier file or link of the same name is replaced (the
// link itself, never what it points to); a directory stays and the entry fails.
common::result<void> clear_name(int dir, const std::string& name) {
    // With flags 0 unlinkat does not remove directories, which gives the error for them; a name
    // that does not exist is already clear.
    if (::unlinkat(dir, name.c_str(), 0) != 0 && errno != ENOENT) return fail(os_error_text(errno));
    return {};
}

// A directory's final mode, kept until everything is unpacked. The path is relative to the
// destination, without the archive's top-level component.
struct PendingMode {
    Components path;
    mode_t mode;
};

// Where the archive's bytes come from: memory, or a file read through one fixed buffer (so that
// memory stays flat whatever the archive's size).
class ArchiveSource {
  public:
    explicit ArchiveSource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    // The descriptor is borrowed and must stay open while the source is read. Only this form
    // allocates the buffer; in the other `fd_` stays -1, which is how read_block tells them apart.
    explicit ArchiveSource(int fd) : fd_(fd), buffer_(archive_read_buffer_size) {}

    // The library the reader comes from, which reports a failed read.
    void read_by(const ArchiveLibrary& library) { library_ = &library; }

    // The read callback of libarchive: it returns the number of bytes behind `*block`, 0 at the
    // end and -1 on failure. The block must stay valid until the next call, so it points into the
    // source and not at a local.
    static la_ssize_t read_block(struct archive* reader, void* self_ptr, const void** block) {
        auto* self = static_cast<ArchiveSource*>(self_ptr);
        if (self->fd_ < 0) {
            // Memory is handed out without a copy, one buffer size at a time. Two and a half
            // buffers of input give a full, a full and a half block, then size 0, which libarchive
            // takes as the end.
            const std::size_t size = std::min(self->bytes_.size() - self->offset_, archive_read_buffer_size);
            *block = self->bytes_.data() + self->offset_;
            self->offset_ += size;
            return static_cast<la_ssize_t>(size);
        }
        for (;;) {
            const ssize_t n = ::read(self->fd_, self->buffer_.data(), self->buffer_.size());
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                const int error = errno;
                // Recorded in the reader so that archive_text finds the system's reason. The "%s"
                // keeps a percent sign in the text from being read as a format.
                self->library_->set_error(reader, error, "%s", os_error_text(error).c_str());
                return -1;
            }
            *block = self->buffer_.data();
            return n;
        }
    }

  private:
    const ArchiveLibrary* library_ = nullptr;
    std::span<const std::uint8_t> bytes_;
    std::size_t offset_ = 0;
    int fd_ = -1;
    std::vector<std::uint8_t> buffer_;
};

constexpr std::string_view unreadable = "The release archive could not be read";

// An open reader and the library it comes from.
struct Reader {
    const ArchiveLibrary* library;
    // Frees the reader with the library's own archive_read_free on every way out. The source
    // registered with it must outlive it.
    std::unique_ptr<struct archive, int (*)(struct archive*)> handle;
    struct archive* get() const {
        return handle.get();
    }
};

// Takes the library's own message if there is one, then the text of its error number, then the
// general text, so the result is never empty for want of a message.
std::string archive_text(const Reader& reader) {
    const char* text = reader.library->error_string(reader.get());
    if (text && *text) return text;
    const int error = reader.library->error_number(reader.get());
    return error > 0 ? os_error_text(error) : std::string(unreadable);
}

// Builds a reader over `source`, whose address is registered with libarchive: the source must not
// move or go away while the reader is used.
common::result<Reader> open_reader(ArchiveSource& source) {
    auto library = archive_library();
    if (!library) return fail(std::string(unreadable), library.error());
    const ArchiveLibrary& archive = **library;
    // The handle gets its owner at once, so the failures below free it; a null handle is not
    // passed to the deleter.
    Reader reader{&archive, {archive.read_new(), archive.read_free}};
    if (!reader.handle) return fail(os_error_text(ENOMEM));
    // The filter and the format must be enabled before read_open, which starts to read and detect
    // them. Only gzip and tar are enabled, so other compressions and archive formats are not
    // recognised.
    archive.read_support_filter_gzip(reader.get());
    archive.read_support_format_tar(reader.get());
    source.read_by(archive);
    if (archive.read_open(reader.get(), &source, nullptr, &ArchiveSource::read_block, nullptr) != ARCHIVE_OK) {
        return fail(archive_text(reader));
    }
    return reader;
}

// Calls `visit` for every entry in archive order; the stream must be gzip, also when it holds no entry.
common::result<void> for_each_entry(const Reader& reader,
                                    const std::function<common::result<void>(archive_entry*)>& visit) {
    // Needed because libarchive also accepts an uncompressed tar without any filter enabled for
    // it. Filter 0 is the one nearest to the archive format.
    const auto gzip_checked = [&]() -> common::result<void> {
        if (reader.library->filter_code(reader.get(), 0) != ARCHIVE_FILTER_GZIP)
            return fail("The release archive is not a gzip stream");
        return {};
    };
    bool checked_compression = false;
    for (;;) {
        archive_entry* entry = nullptr;
        const int status = reader.library->read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF) break;
        // Worse statuses have lower numbers: a warning (-20) still leaves a usable entry, while
        // ARCHIVE_FAILED (-25) and ARCHIVE_FATAL (-30) end the walk.
        if (status < ARCHIVE_WARN) return fail(archive_text(reader));
        // The compression belongs to the whole stream, so one check is enough; it comes before the
        // first visit, so nothing is unpacked from another kind of stream.
        if (!checked_compression) {
            if (auto gzip = gzip_checked(); !gzip) return gzip;
            checked_compression = true;
        }
        if (auto done = visit(entry); !done) return done;
    }
    // Without entries the check inside the loop never ran, and an empty but uncompressed archive
    // would pass as a good one.
    if (!checked_compression) return gzip_checked();
    return {};
}

// Unpacks one archive under a root descriptor that it borrows. The top-level name and the pending
// modes build up from entry to entry, so an object serves a single run.
class Extractor {
  public:
    Extractor(ArchiveSource& source, int root) : source_(source), root_(root) {}

    common::result<void> run(const std::function<void()>& after_entry) {
        auto reader = open_reader(source_);
        if (!reader) return fail(reader.error());
        // `after_entry` runs once for each entry that was handled without error, including the
        // top-level directory, and may be empty.
        auto unpacked = for_each_entry(*reader, [&](archive_entry* entry) -> common::result<void> {
            if (auto done = unpack(*reader, entry); !done) return done;
            if (after_entry) after_entry();
            return {};
        });
        if (!unpacked) return unpacked;
        return apply_directory_modes();
    }

  private:
    common::result<void> unpack(const Reader& reader, archive_entry* entry) {
        const ArchiveLibrary& archive = *reader.library;
        const char* raw_path = archive.entry_pathname(entry);
        if (!raw_path) return fail("An archive entry has no usable path");
        const std::string path = raw_path;
        auto components = split_entry_path(path);
        if (!components) return fail(components.error());
        const mode_t type = archive.entry_filetype(entry);
        const char* hardlink = archive.entry_hardlink(entry);

        // The first component is the archive's top-level directory, and there is only one: two would
        // be merged into one bundle.
        if (!components->empty()) {
            // The first entry with a component sets the name that all later ones must share.
            if (top_.empty()) {
                top_ = components->front();
            } else if (components->front() != top_) {
                std::string text = "The release archive has more than one top-level entry (";
                append_quoted(text, top_);
                text.append(" and ");
                append_quoted(text, components->front());
                text.append(")");
                return fail(std::move(text));
            }
        }
        // A path such as "./" has no components and is skipped. The top-level entry itself must be
        // a directory; it is not created, as the destination takes its place, and only its mode is
        // kept for the end.
        if (components->size() <= 1) {
            if (components->size() == 1 && type == AE_IFDIR && !hardlink)
                root_mode_ = archive.entry_perm(entry) & 0777;
            else if (components->size() == 1)
                return fail(about_entry(path, " is not a directory"));
            return {};
        }
        // From here the path is relative to the destination: "App.app/Contents/MacOS/app" becomes
        // Contents, MacOS, app, so the parent is opened with a count of 2 and the name is "app".
        components->erase(components->begin());
        const std::string& name = components->back();

        // Decided before the type, because a hard link in a tar can carry the type of a regular
        // file and would be written as a file of its own.
        if (hardlink) return link_entry(path, *components, hardlink);

        auto parent = open_parent(root_, *components, components->size() - 1, path, true);
        if (!parent) return fail(parent.error());
        const int dir = parent->get();
        // Keeps the read, write and execute bits only; set-user-ID, set-group-ID and sticky bits
        // are dropped.
        const mode_t perm = archive.entry_perm(entry) & 0777;

        switch (type) {
            case AE_IFDIR: {
                // Created with 0700 whatever the archive says, so that entries can still be put
                // into a directory listed as 0555, for example.
                if (::mkdirat(dir, name.c_str(), 0700) != 0) {
                    // The name may exist because a deeper entry came first and open_parent made
                    // the directory, or because the archive lists it twice.
                    if (errno != EEXIST) return fail(os_error_text(errno));
                    struct stat st;
                    if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return fail(os_error_text(errno));
                    // fstatat did not follow a link, so a symbolic link to a directory counts as
                    // no directory here and is replaced by a real one.
                    if (!S_ISDIR(st.st_mode)) {
                        if (auto cleared = clear_name(dir, name); !cleared) return cleared;
                        if (::mkdirat(dir, name.c_str(), 0700) != 0) return fail(os_error_text(errno));
                    }
                }
                // Also recorded for a directory that already existed, so its listed mode replaces
                // the 0755 from open_parent.
                pending_modes_.push_back({*components, perm});
                return {};
            }
            case AE_IFREG:
                return write_file(reader, dir, name, perm, archive.entry_size(entry));
            case AE_IFLNK: {
                const char* target = archive.entry_symlink(entry);
                if (!target) return fail(about_entry(path, " is a link without a target"));
                if (auto cleared = clear_name(dir, name); !cleared) return cleared;
                // The target text is stored as the archive gives it and is not resolved. A later
                // entry below this name fails in open_parent, which does not open symbolic links.
                if (::symlinkat(target, dir, name.c_str()) != 0) return fail(os_error_text(errno));
                return {};
            }
            case AE_IFCHR:
            case AE_IFBLK:
                return fail(about_entry(path, " is a device, which an update may not contain"));
            case AE_IFIFO:
                return fail(about_entry(path, " is a FIFO, which an update may not contain"));
            case AE_IFSOCK:
                return fail(about_entry(path, " is a socket, which an update may not contain"));
            default:
                return fail(about_entry(path, " has a type an update may not contain"));
        }
    }

    // Writes the current entry's data, so it must run before the reader moves on to the next
    // header.
    common::result<void> write_file(const Reader& reader, int dir, const std::string& name, mode_t perm,
                                    la_int64_t size) {
        // O_EXCL below fails on an existing name, so an earlier entry's file has to go first.
        // Opening it for writing instead would also change every other name hard-linked to it.
        if (auto cleared = clear_name(dir, name); !cleared) return cleared;
        Fd file(::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!file.valid()) return fail(os_error_text(errno));
        for (;;) {
            const void* block;
            size_t length;
            la_int64_t offset;
            // Each block comes with its offset in the file; holes in a sparse file show up as gaps
            // between blocks.
            const int status = reader.library->read_data_block(reader.get(), &block, &length, &offset);
            if (status == ARCHIVE_EOF) break;
            if (status < ARCHIVE_WARN) return fail(archive_text(reader));
            const auto* bytes = static_cast<const char*>(block);
            while (length > 0) {
                // pwrite may take only part of a block. If 4 of 10 bytes go to offset 100, the
                // next round writes the remaining 6 at offset 104.
                const ssize_t written = ::pwrite(file.get(), bytes, length, offset);
                if (written < 0) {
                    if (errno == EINTR) continue;
                    return fail(os_error_text(errno));
                }
                bytes += written;
                length -= static_cast<size_t>(written);
                offset += written;
            }
        }
        // Sparse files may end in a hole.
        if (size > 0 && ::ftruncate(file.get(), size) != 0) return fail(os_error_text(errno));
        // Set on the open descriptor after the data, so a read-only mode such as 0444 does not get
        // in the way, and unlike the mode given to openat it is not reduced by the umask.
        if (::fchmod(file.get(), perm) != 0) return fail(os_error_text(errno));
        return {};
    }

    // Makes a hard link to a file unpacked earlier. The target is a path inside the archive, so it
    // is split and loses its first component like an entry path.
    common::result<void> link_entry(const std::string& path, const Components& components, const char* hardlink) {
        const std::string target_text = hardlink;
        auto target = split_entry_path(target_text);
        std::string outside = about_entry(path, " links to ");
        append_quoted(outside, target_text);
        outside.append(" outside the extraction directory");
        // Fewer than two components would name the top-level directory or nothing, which leaves no
        // file name to link to.
        if (!target || target->size() < 2) return fail(outside);
        target->erase(target->begin());

        // `create` is false here: a missing directory on the way to the target is an error, not
        // something to make.
        auto target_dir = open_parent(root_, *target, target->size() - 1, path, false);
        if (!target_dir) return fail(target_dir.error());
        struct stat st;
        // The target must already be on disk, so a link listed before its file fails with the same
        // text.
        if (::fstatat(target_dir->get(), target->back().c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return fail(outside);
        if (S_ISDIR(st.st_mode)) return fail(os_error_text(EPERM));

        auto parent = open_parent(root_, components, components.size() - 1, path, true);
        if (!parent) return fail(parent.error());
        // linkat does not replace an existing name, so it has to be cleared. This comes after the
        // checks of the target, so that a refused link removes nothing.
        if (auto cleared = clear_name(parent->get(), components.back()); !cleared) return cleared;
        // Without AT_SYMLINK_FOLLOW a link to a symbolic link links the symbolic link itself.
        if (::linkat(target_dir->get(), target->back().c_str(), parent->get(), components.back().c_str(), 0) != 0) {
            return fail(os_error_text(errno));
        }
        return {};
    }

    // Directories were made writable for unpacking; they take their own modes at the end, deepest
    // first, so that a directory without search permission is not needed again to reach another.
    common::result<void> apply_directory_modes() {
        // Sorted by the number of components and then walked backwards: with "a", "a/b" and
        // "a/b/c" listed, the modes are set on "a/b/c", then "a/b", then "a".
        std::stable_sort(pending_modes_.begin(), pending_modes_.end(),
                         [](const PendingMode& a, const PendingMode& b) { return a.path.size() < b.path.size(); });
        for (auto it = pending_modes_.rbegin(); it != pending_modes_.rend(); ++it) {
            // The count is the whole path, so the descriptor is the directory itself and not its
            // parent. The empty entry name is only for an error text.
            auto parent = open_parent(root_, it->path, it->path.size(), "", false);
            if (!parent) return fail(parent.error());
            if (::fchmod(parent->get(), it->mode) != 0) return fail(os_error_text(errno));
        }
        // The root comes last, because each lookup above starts from it. It gets 0755 when the
        // archive has no entry for its top-level directory.
        if (::fchmod(root_, root_mode_) != 0) return fail(os_error_text(errno));
        return {};
    }

    ArchiveSource& source_;
    // Borrowed: extract_from keeps the descriptor open until run() has returned.
    int root_;
    mode_t root_mode_ = 0755;
    std::string top_;  // the archive's top-level entry
    std::vector<PendingMode> pending_modes_;
};

// Takes the largest unit that divides the number evenly, so the text is exact: 2147483648 is "2
// GiB", 1610612736 is "1536 MiB" and 1000 is "1000 bytes".
std::string size_text(std::uint64_t bytes) {
    constexpr std::uint64_t mib = 1024 * 1024;
    constexpr std::uint64_t gib = 1024 * mib;
    std::string text;
    if (bytes % gib == 0) {
        text.append(std::to_string(bytes / gib)).append(" GiB");
    } else if (bytes % mib == 0) {
        text.append(std::to_string(bytes / mib)).append(" MiB");
    } else {
        text.append(std::to_string(bytes)).append(" bytes");
    }
    return text;
}

// Whole MiB, rounded up, for a text.
std::string mib_text(std::uint64_t bytes) {
    // Adding one less than a MiB before dividing rounds up: 1048576 gives 1 MiB and 1048577 gives
    // 2 MiB.
    std::string text = std::to_string((bytes + 1024 * 1024 - 1) / (1024 * 1024));
    text.append(" MiB");
    return text;
}

common::result<void> extract_from(ArchiveSource& source, const std::filesystem::path& destination,
                                  const std::function<void()>& after_entry) {
    // The destination must already exist as a real directory. The descriptor is held for the whole
    // run, so everything is written below this one directory even if its path is renamed
    // meanwhile.
    Fd root(::open(destination.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!root.valid()) return fail(os_error_text(errno));
    return Extractor(source, root.get()).run(after_entry);
}

common::result<Fd> open_archive(const std::filesystem::path& archive) {
    Fd fd(::open(archive.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid()) return fail(os_error_text(errno));
    ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    return fd;
}

}  // namespace

// Walks the headers once without writing anything, and fails at the first limit that is passed. It
// opens the archive by itself, so a later extraction starts again from the beginning.
common::result<void> check_expansion(const std::filesystem::path& archive, const std::filesystem::path& destination,
                                     const ExpansionLimits& limits) {
    struct statvfs disk;
    if (::statvfs(destination.c_str(), &disk) != 0) return fail(os_error_text(errno));
    // statvfs counts f_bavail in units of f_frsize; 4096 is used when the file system reports no
    // unit.
    const std::uint64_t block = disk.f_frsize > 0 ? disk.f_frsize : 4096;
    const std::uint64_t free_bytes = static_cast<std::uint64_t>(disk.f_bavail) * block;

    auto fd = open_archive(archive);
    if (!fd) return fail(fd.error());
    // Declared after the descriptor and before the reader, so that the reader, which uses both, is
    // destroyed first.
    ArchiveSource source(fd->get());
    auto reader = open_reader(source);
    if (!reader) return fail(reader.error());
    std::uint64_t entries = 0, expanded = 0, needed = 0;
    // Refused at the first header past a limit, before its data is decompressed.
    return for_each_entry(*reader, [&](archive_entry* entry) -> common::result<void> {
        // Exactly max_entries entries pass; the next one fails.
        if (++entries > limits.max_entries) {
            std::string text = "The release archive holds more than ";
            text.append(std::to_string(limits.max_entries)).append(" entries");
            return fail(std::move(text));
        }
        // A negative size becomes 0 before the cast, which would otherwise turn it into a huge
        // unsigned number.
        const auto size = static_cast<std::uint64_t>(std::max<la_int64_t>(reader->library->entry_size(entry), 0));
        expanded += size;
        if (expanded > limits.max_bytes) {
            std::string text = "The release archive expands to more than ";
            text.append(size_text(limits.max_bytes));
            return fail(std::move(text));
        }
        // Every file takes whole blocks, and every entry at least one (a directory, an inode's worth).
        needed += std::max<std::uint64_t>((size + block - 1) / block, 1) * block;
        if (needed > free_bytes) {
            std::string text = "The release archive expands to ";
            text.append(mib_text(needed)).append(", more than the ").append(mib_text(free_bytes));
            text.append(" free beside the installed app");
            return fail(std::move(text));
        }
        return {};
    });
}

// Reads the archive through the fixed buffer. The descriptor is owned here and outlives the source
// that borrows it.
common::result<void> extract_release(const std::filesystem::path& archive, const std::filesystem::path& destination,
                                     const std::function<void()>& after_entry) {
    auto fd = open_archive(archive);
    if (!fd) return fail(fd.error());
    ArchiveSource source(fd->get());
    return extract_from(source, destination, after_entry);
}

// The same extraction from memory; the bytes are not copied, so the caller must keep them until
// this returns.
common::result<void> extract_release(std::span<const std::uint8_t> archive, const std::filesystem::path& destination,
                                     const std::function<void()>& after_entry) {
    ArchiveSource source(archive);
    return extract_from(source, destination, after_entry);
}

}  // namespace korvo::update
