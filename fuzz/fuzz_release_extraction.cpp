// Archive extraction with hostile tar archives: the input is a tar stream, gzip-compressed here so
// that the fuzzer explores the tar reader rather than the deflate format. Every run unpacks into a
// fresh directory beside a sentinel directory that must stay empty.
#include <unistd.h>
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "update/extract.hpp"

namespace fs = std::filesystem;

namespace {

std::vector<std::uint8_t> gzip(const std::uint8_t* data, std::size_t size) {
    z_stream stream{};
    deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    std::vector<std::uint8_t> out(deflateBound(&stream, size) + 32);
    stream.next_in = const_cast<Bytef*>(data);
    stream.avail_in = static_cast<uInt>(size);
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

const fs::path& workspace() {
    static const fs::path dir = [] {
        std::string pattern = (fs::temp_directory_path() / "korvo-fuzz-extract-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) std::abort();
        fs::create_directory(fs::path(pattern) / "sentinel");
        return fs::path(pattern);
    }();
    return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 1 << 20) return 0;
    const fs::path target = workspace() / "unpacked";
    std::error_code ignored;
    fs::permissions(target, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(target, ignored);
    fs::create_directory(target);
    const auto archive = gzip(data, size);
    auto outcome = korvo::update::extract_release(archive, target);
    if (!outcome && outcome.error().text.empty()) __builtin_trap();
    if (!fs::is_empty(workspace() / "sentinel")) __builtin_trap();
    for (const auto& entry : fs::directory_iterator(workspace())) {
        const auto name = entry.path().filename();
        if (name != "unpacked" && name != "sentinel") __builtin_trap();  // written beside the target
    }
    // Leave the tree removable whatever modes the archive gave it.
    for (auto it = fs::recursive_directory_iterator(target, fs::directory_options::skip_permission_denied, ignored);
         it != fs::recursive_directory_iterator(); it.increment(ignored)) {
        if (it->is_directory(ignored) && !it->is_symlink(ignored))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
    return 0;
}
