// The XDG base folders, by the base directory rules.
#include <pwd.h>
#include <unistd.h>

#include <vector>

#include "platform/xdg.base_folders.hpp"

namespace platform {
namespace {

namespace fs = std::filesystem;

bool absolute(const char* path) { return path != nullptr && path[0] == '/'; }

}  // namespace

fs::path home_folder(const EnvironmentLookup& lookup) {
    if (const char* home = lookup("HOME"); absolute(home)) return home;
    // Without a usable $HOME (a service started with a bare environment), as the system knows the user.
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    struct passwd entry {};
    struct passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        absolute(found->pw_dir)) {
        return found->pw_dir;
    }
    return "/";
}

fs::path xdg_base_folder(XdgBase which, const EnvironmentLookup& lookup) {
    struct Rule {
        const char* variable;
        const char* fallback;  // under the home folder
    };
    static constexpr Rule rules[] = {
        {"XDG_CONFIG_HOME", ".config"},
        {"XDG_DATA_HOME", ".local/share"},
        {"XDG_CACHE_HOME", ".cache"},
        {"XDG_STATE_HOME", ".local/state"},
    };
    const Rule& rule = rules[static_cast<int>(which)];
    if (const char* value = lookup(rule.variable); absolute(value)) return value;
    return home_folder(lookup) / rule.fallback;
}

}  // namespace platform
