#include "platform/bundle.hpp"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "file_version.hpp"
#include "platform/process.hpp"
#include "platform/property_list.hpp"

namespace platform {
namespace {

struct InfoEntries {
    std::optional<std::string> identifier;
    std::optional<std::string> name;
    std::optional<std::string> executable;
};

std::optional<std::string> string_entry(const PropertyStrings& strings, std::string_view key) {
    const auto found = strings.find(key);
    if (found == strings.end()) return std::nullopt;
    return found->second;
}

// A missing or unreadable Info.plist simply yields no entries: such a directory is not a usable bundle.
InfoEntries read_info_plist(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return {};
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::optional<PropertyStrings> strings = property_list_strings(bytes);
    if (!strings) return {};
    InfoEntries entries;
    entries.identifier = string_entry(*strings, "CFBundleIdentifier");
    entries.name = string_entry(*strings, "CFBundleName");
    if (!entries.name) entries.name = string_entry(*strings, "CFBundleDisplayName");
    entries.executable = string_entry(*strings, "CFBundleExecutable");
    return entries;
}

// The bundle is looked at on every notification call, so the parsed Info.plist is kept for as long
// as the file on disk is the same one: a changed or replaced file is read again, a missing one gives
// no entries.
InfoEntries current_info_entries(const std::filesystem::path& file) {
    struct Remembered {
        std::filesystem::path file;
        FileVersion version;
        InfoEntries entries;
    };
    static std::mutex mutex;
    static std::optional<Remembered> remembered;
    const std::optional<FileVersion> version = file_version(file);
    if (!version) return {};
    std::lock_guard lock(mutex);
    if (remembered && remembered->file == file && remembered->version == *version) return remembered->entries;
    InfoEntries entries = read_info_plist(file);
    // Only a settled file is remembered: one unchanged while it was read, and last written over a
    // second ago. File times advance in clock ticks, so a same-size rewrite within the tick of a
    // recent write would keep every field above; after a second any rewrite shows a newer time.
    const std::int64_t now_ns =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    const bool settled = now_ns - std::max(version->modified_ns, version->changed_ns) > 1'000'000'000LL;
    if (settled && file_version(file) == version) remembered = Remembered{file, *version, entries};
    return entries;
}

}  // namespace

std::optional<Bundle> bundle_of_executable(const std::filesystem::path& executable) {
    // Plain text work on the native path: this runs on every notification call.
    const std::string_view text = executable.native();
    constexpr std::string_view inside = ".app/Contents/MacOS/";
    const std::size_t slash = text.rfind('/');
    if (text.empty() || text.front() != '/' || slash == std::string_view::npos || slash + 1 == text.size()) {
        return std::nullopt;
    }
    const std::string_view folder = text.substr(0, slash + 1);  // ends in '/'
    if (!folder.ends_with(inside)) return std::nullopt;
    const std::string_view around = folder.substr(0, folder.size() - inside.size() + std::string_view(".app").size());
    // The bundle's own name before ".app" must not be empty: "/.app" is no bundle.
    if (around.size() < std::string_view("/x.app").size() || around[around.size() - 5] == '/') return std::nullopt;
    Bundle bundle;
    bundle.path = std::string(around);
    InfoEntries entries = current_info_entries(std::string(around) + "/Contents/Info.plist");
    bundle.identifier = std::move(entries.identifier);
    bundle.name = std::move(entries.name);
    bundle.executable = std::move(entries.executable);
    return bundle;
}

std::optional<Bundle> running_bundle() {
    auto executable = executable_path();
    if (!executable) return std::nullopt;
    return bundle_of_executable(*executable);
}

std::filesystem::path launch_executable(const std::filesystem::path& running_executable) {
    const std::optional<Bundle> bundle = bundle_of_executable(running_executable);
    if (!bundle) return running_executable;
    // Read afresh, never from the remembered entries: the bundle may have been replaced a moment ago.
    const std::optional<std::string> name = read_info_plist(bundle->path / "Contents" / "Info.plist").executable;
    // A name is one file of Contents/MacOS, never a path that leads elsewhere.
    if (!name || name->empty() || name->find('/') != std::string::npos || *name == "." || *name == "..") {
        return running_executable;
    }
    return running_executable.parent_path() / *name;
}

}  // namespace platform
