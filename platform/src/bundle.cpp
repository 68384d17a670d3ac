#include "platform/bundle.hpp"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <system_error>

#include <plist/plist.h>

namespace platform {
namespace {

struct PlistDeleter {
    void operator()(plist_t node) const { plist_free(node); }
};
using PlistPtr = std::unique_ptr<std::remove_pointer_t<plist_t>, PlistDeleter>;

std::optional<std::string> string_entry(plist_t dict, const char* key) {
    plist_t node = plist_dict_get_item(dict, key);
    if (node == nullptr || plist_get_node_type(node) != PLIST_STRING) return std::nullopt;
    char* text = nullptr;
    plist_get_string_val(node, &text);
    if (text == nullptr) return std::nullopt;
    std::string value(text);
    std::free(text);  // allocated by the library with malloc
    return value;
}

struct InfoEntries {
    std::optional<std::string> identifier;
    std::optional<std::string> name;
};

// A missing or unreadable Info.plist simply yields no entries: such a directory is not a usable bundle.
InfoEntries read_info_plist(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return {};
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.empty() || bytes.size() > std::numeric_limits<std::uint32_t>::max()) return {};
    plist_t raw = nullptr;
    plist_from_memory(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &raw);
    PlistPtr root(raw);
    if (!root || plist_get_node_type(root.get()) != PLIST_DICT) return {};
    InfoEntries entries;
    entries.identifier = string_entry(root.get(), "CFBundleIdentifier");
    entries.name = string_entry(root.get(), "CFBundleName");
    if (!entries.name) entries.name = string_entry(root.get(), "CFBundleDisplayName");
    return entries;
}

}  // namespace

MainBundle bundle_of_executable(const std::filesystem::path& executable) {
    const std::filesystem::path folder = executable.parent_path();
    MainBundle bundle;
    if (folder.filename() == "MacOS" && folder.parent_path().filename() == "Contents") {
        bundle.path = folder.parent_path().parent_path();
        InfoEntries entries = read_info_plist(folder.parent_path() / "Info.plist");
        bundle.identifier = std::move(entries.identifier);
        bundle.name = std::move(entries.name);
    } else {
        bundle.path = folder;
    }
    return bundle;
}

MainBundle main_bundle() {
    std::error_code error;
    std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return MainBundle{};
    return bundle_of_executable(executable);
}

}  // namespace platform
