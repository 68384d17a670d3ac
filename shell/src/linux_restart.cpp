/*
 * Records how the running process was started and later spawns the same program with the same
 * arguments. The capture takes the executable and the command line from /proc/self and keeps them
 * in a plan. When that plan is handed back, the path is first resolved, through the bundle's
 * property list if there is one, and then passed to posix_spawn. The two halves share nothing but
 * the plan.
 */
#include "linux_restart.hpp"

#include <plist/plist.h>
#include <spawn.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

extern char** environ;

namespace shell::detail {
namespace {

// A link that cannot be read gives an empty string, which capture_restart_plan takes as its cue to
// fall back on the first argument.
std::string read_link(const char* path) {
    std::error_code error;
    auto target = std::filesystem::read_symlink(path, error);
    return error ? std::string() : target.string();
}

std::vector<std::string> read_command_line() {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string all{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::vector<std::string> items;
    size_t start = 0;
    while (start < all.size()) {
        // Every argument ends in a NUL, so empty ones survive: "app", NUL, NUL, "x", NUL gives
        // "app", "" and "x". A last item without its NUL is still kept.
        size_t end = all.find('\0', start);
        if (end == std::string::npos) end = all.size();
        items.emplace_back(all.substr(start, end - start));
        start = end + 1;
    }
    return items;
}

// CFBundleExecutable of an Info.plist (XML or binary), or "" when the file or the entry is missing.
std::string bundle_executable_name(const std::filesystem::path& info_plist) {
    std::ifstream in(info_plist, std::ios::binary);
    if (!in) return {};
    std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    plist_t root = nullptr;
    plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
    if (!root) return {};
    std::string name;
    if (plist_get_node_type(root) == PLIST_DICT) {
        // The node belongs to the root, so the name has to be copied out before plist_free. The
        // string value, in contrast, is a separate allocation that is freed here.
        if (plist_t node = plist_dict_get_item(root, "CFBundleExecutable");
            node && plist_get_node_type(node) == PLIST_STRING) {
            char* value = nullptr;
            plist_get_string_val(node, &value);
            if (value) name = value;
            std::free(value);
        }
    }
    plist_free(root);
    return name;
}

}  // namespace

RestartPlan capture_restart_plan() {
    RestartPlan plan;
    plan.executable = read_link("/proc/self/exe");
    auto args = read_command_line();
    if (plan.executable.empty() && !args.empty()) plan.executable = args.front();
    // The emptiness check matters, because begin() + 1 on an empty vector is undefined.
    if (!args.empty()) plan.arguments.assign(args.begin() + 1, args.end());
    return plan;
}

std::string restart_executable(const std::string& running_executable) {
    namespace fs = std::filesystem;
    // An executable replaced on disk shows as "<path> (deleted)" in /proc.
    std::string path = running_executable;
    constexpr std::string_view deleted = " (deleted)";
    // "/opt/app (deleted)" has 18 characters and loses 10, leaving "/opt/app". The strict
    // comparison keeps a path that is nothing but the suffix from becoming empty.
    if (path.size() > deleted.size() && path.ends_with(deleted)) path.resize(path.size() - deleted.size());
    fs::path macos_dir = fs::path(path).parent_path();
    fs::path contents = macos_dir.parent_path();
    if (macos_dir.filename() == "MacOS" && contents.filename() == "Contents") {
        std::string name = bundle_executable_name(contents / "Info.plist");
        // A name is one file of Contents/MacOS, never a path that leads elsewhere.
        if (!name.empty() && name.find('/') == std::string::npos && name != "." && name != "..") {
            return (macos_dir / name).string();
        }
    }
    return path;
}

common::result<void> start_again(const RestartPlan& plan) {
    std::string executable = restart_executable(plan.executable);
    std::vector<char*> argv;
    argv.push_back(executable.data());
    // posix_spawn takes pointers to mutable characters, so the constant plan is copied. The copies
    // must not be resized or destroyed before the call, since argv points into them.
    std::vector<std::string> arguments = plan.arguments;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (int error = posix_spawn(&pid, executable.c_str(), nullptr, nullptr, argv.data(), environ); error != 0) {
        return common::fail(std::strerror(error));
    }
    return {};
}

}  // namespace shell::detail
