/*
 * Downloads a release archive to a file and keeps the file only if its minisign signature
 * verifies. The signature is parsed before the request, because its algorithm decides how the
 * archive is checked: the prehashed form feeds a running digest while chunks are written, the
 * older form maps the finished file. Chunks go from the HTTP client through a sink into the file
 * object, which lives in the coroutine until the end. An early return destroys that object and
 * thereby removes the partial file.
 */
#include "update/download.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "os_error.hpp"
#include "sodium_library.hpp"
#include "update/minisign.hpp"

namespace korvo::update {
namespace {

// The archive file while it is written: its descriptor and, for the prehashed form, the running
// digest. Removes the file unless told it is complete.
class ArchiveFile {
  public:
    // With `hash`, the running digest is taken with `sodium`, which must outlive the file.
    ArchiveFile(std::filesystem::path path, const SodiumLibrary* hash) : path_(std::move(path)), hash_(hash) {
        // The null key and length 0 ask for an unkeyed digest; its length must equal the one
        // digest() asks for at the end.
        if (hash_) hash_->generichash_init(&state_, nullptr, 0, minisign_digest_size);
    }
    ~ArchiveFile() {
        close();
        // `created_` protects a file that was there before: when create() fails because the path
        // exists, nothing is removed.
        if (!kept_ && created_) ::unlink(path_.c_str());
    }
    ArchiveFile(const ArchiveFile&) = delete;
    ArchiveFile& operator=(const ArchiveFile&) = delete;

    common::result<void> create() {
        // O_EXCL refuses an existing path, a symbolic link included, so the bytes go only into a
        // file made here.
        fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd_ < 0) return failure(errno);
        created_ = true;
        return {};
    }

    bool append(std::span<const std::uint8_t> chunk) {
        // The chunk is hashed once and whole, before the loop, since one chunk may take several
        // writes.
        if (hash_) hash_->generichash_update(&state_, chunk.data(), chunk.size());
        while (!chunk.empty()) {
            const ssize_t written = ::write(fd_, chunk.data(), chunk.size());
            if (written < 0) {
                if (errno == EINTR) continue;
                // The sink can only answer true or false, so the error code is kept here for
                // download_update to report.
                write_error_ = errno;
                return false;
            }
            chunk = chunk.subspan(static_cast<std::size_t>(written));
        }
        return true;
    }

    // Closed before it is read back; a failed close can mean lost data (NFS, quota).
    common::result<void> finish() {
        // The member is cleared before the close, so that the destructor does not close the same
        // number again after a failure.
        const int fd = std::exchange(fd_, -1);
        if (fd >= 0 && ::close(fd) != 0) return failure(errno);
        return {};
    }

    // Needs the hashing form and all chunks appended; it ends the running state, so it can be
    // called once.
    MinisignDigest digest() {
        MinisignDigest digest{};
        hash_->generichash_final(&state_, digest.data(), digest.size());
        return digest;
    }

    int write_error() const { return write_error_; }
    common::unexpected<common::Error> failure(int error) const {
        std::string cause = "writing the release archive to ";
        cause.append(path_.native());
        return common::fail(os_error_text(error), common::Error(std::move(cause)));
    }
    const std::filesystem::path& path() const { return path_; }
    void keep() { kept_ = true; }

  private:
    void close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

    std::filesystem::path path_;
    // Null for the older signature form, which needs no running digest.
    const SodiumLibrary* hash_;
    crypto_generichash_state state_{};
    int fd_ = -1;
    int write_error_ = 0;
    bool created_ = false;
    bool kept_ = false;
};

// The older form signs the archive itself: checked over a read-only mapping of the file, which the
// kernel pages in and out as the check reads it.
common::result<void> verify_mapped(const MinisignCheck& check, const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return common::fail(os_error_text(errno));
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        // Saved first, as close may change errno.
        const int error = errno;
        ::close(fd);
        return common::fail(os_error_text(error));
    }
    const auto size = static_cast<std::size_t>(st.st_size);
    // mmap refuses a length of 0, so an empty archive is checked as an empty span.
    if (size == 0) {
        ::close(fd);
        return verify_minisign_data(check, {});
    }
    // The mapping stays valid after the descriptor is closed, and must last until the check has
    // returned.
    void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    const int error = errno;
    ::close(fd);
    if (mapped == MAP_FAILED) return common::fail(os_error_text(error));
    ::madvise(mapped, size, MADV_SEQUENTIAL);
    auto verified = verify_minisign_data(check, std::span(static_cast<const std::uint8_t*>(mapped), size));
    ::munmap(mapped, size);
    return verified;
}

}  // namespace

std::string archive_too_large(std::string_view url) {
    std::string text = "The release archive at ";
    text.append(address_for_display(url)).append(" is larger than 2 GiB");
    return text;
}

asio::awaitable<common::result<void>> download_update(const Updater& updater, const AvailableUpdate& update,
                                                      const std::filesystem::path& archive_file, ChunkObserver on_chunk,
                                                      FinishObserver on_finish) {
    // Everything about the signature that does not need the archive, before the archive is asked for.
    auto check = prepare_minisign(update.signature, updater.pubkey);
    if (!check) co_return common::fail(check.error());
    auto sodium = sodium_library();
    if (!sodium) co_return common::fail("The signature verification failed", sodium.error());

    const bool prehashed = check->signature.algorithm == SignatureAlgorithm::ed25519_prehashed;
    ArchiveFile file(archive_file, prehashed ? *sodium : nullptr);
    if (auto created = file.create(); !created) co_return common::unexpected(std::move(created).error());

    // The sink holds a reference to `file`, which stays alive in the coroutine frame across the
    // co_await.
    HttpRequest request{.url = update.download_url,
                        .accept = "application/octet-stream",
                        .on_chunk = on_chunk,
                        .keep_body = false,
                        .sink = [&file](std::span<const std::uint8_t> chunk) { return file.append(chunk); },
                        .max_body = max_archive_size};
    auto response = co_await http_get(std::move(request), updater.http);
    if (!response) {
        // Looked at first: a failed write makes the sink return false, and the disk's error is the
        // real cause rather than the broken-off transfer.
        if (file.write_error() != 0) co_return file.failure(file.write_error());
        if (response.error().stage == HttpFailure::Stage::too_large) {
            co_return common::fail(archive_too_large(update.download_url));
        }
        co_return common::fail(std::move(response).error().error);
    }
    if (response->status < 200 || response->status > 299) {
        std::string text = "`Download request failed with status: ";
        text.append(std::to_string(response->status));
        if (auto reason = reason_phrase(response->status); !reason.empty()) text.append(" ").append(reason);
        text.append("`");
        co_return common::fail(std::move(text));
    }
    // Tells the observer that the transfer is over; the archive is not yet verified at this point.
    if (on_finish) on_finish();
    if (auto finished = file.finish(); !finished) co_return common::unexpected(std::move(finished).error());

    auto verified = prehashed ? verify_minisign_digest(*check, file.digest()) : verify_mapped(*check, file.path());
    if (!verified) co_return common::fail(verified.error());
    // Reached only after a good signature; every return above leaves the file to be removed by the
    // destructor.
    file.keep();
    co_return common::result<void>{};
}

}  // namespace korvo::update
