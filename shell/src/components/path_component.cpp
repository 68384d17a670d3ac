// "path": path arithmetic on this platform's paths, and the well-known directories.
#include <filesystem>
#include <map>

#include "core_components_internal.hpp"
#include "platform/user_folders.hpp"

namespace shell::detail {
namespace {

namespace fs = std::filesystem;

// Answers the app_* names first, since they need the application's identifier, and looks up the
// others in the map. A name in neither group fails with its own text, apart from the failure for a
// folder the user does not have.
common::result<std::string> well_known(const std::string& name, const AppInfo& app) {
    using platform::UserFolder;
    const auto folder = [](UserFolder which) -> common::result<std::string> {
        auto path = platform::user_folder(which);
        if (!path) return common::fail("this user has no such directory");
        return *path;
    };
    // Builds base, then the optional subfolder, then the identifier. An empty identifier is
    // refused, because the path would then stop at a folder that is not the application's own.
    const auto in_app = [&app](UserFolder base, const char* below = nullptr) -> common::result<std::string> {
        if (app.identifier.empty()) return common::fail("the application has no identifier");
        fs::path path = platform::user_folder(base).value_or("");
        if (below) path /= below;
        return (path / app.identifier).string();
    };
    // Built once, on the first call, and only read afterwards. "data" and "local_data" share one
    // folder, just as app_data and app_local_data do above the lookup.
    static const std::map<std::string, UserFolder, std::less<>> plain{
        {"home", UserFolder::home},           {"temp", UserFolder::temp},          {"config", UserFolder::config},
        {"data", UserFolder::data},           {"local_data", UserFolder::data},    {"cache", UserFolder::cache},
        {"runtime", UserFolder::runtime},     {"desktop", UserFolder::desktop},    {"document", UserFolder::documents},
        {"download", UserFolder::downloads},  {"audio", UserFolder::music},        {"picture", UserFolder::pictures},
        {"public", UserFolder::public_share}, {"template", UserFolder::templates}, {"video", UserFolder::videos}};
    if (name == "app_config") return in_app(UserFolder::config);
    if (name == "app_data" || name == "app_local_data") return in_app(UserFolder::data);
    if (name == "app_cache") return in_app(UserFolder::cache);
    // With a state folder of /s and the identifier demo.app this gives /s/log/demo.app: the log
    // folder holds the application's folder, not the other way round.
    if (name == "app_log") return in_app(UserFolder::state, "log");
    if (auto it = plain.find(name); it != plain.end()) return folder(it->second);
    return common::fail("unknown directory " + name);
}

using PathFn = common::result<nlohmann::json> (*)(const std::string&);

// Handles the "path" argument once for the commands that take nothing else. The handler keeps only
// a function pointer, so a lambda given here must have no captures.
CommandHandler on_path(PathFn fn) {
    return [fn](Invocation& call, Reply& reply) {
        auto path = required_arg<std::string>(call, "path");
        if (!path) return reply.reject(path.error());
        answer(reply, fn(*path));
    };
}

// "a/b/../c/" -> "a/c"; an empty result is ".".
std::string normalized(const std::string& path) {
    // An empty path stays empty under lexically_normal, so it is answered here.
    if (path.empty()) return ".";
    std::string text = fs::path(path).lexically_normal().string();
    // Drops the slash that lexically_normal leaves after a directory, but keeps a path that is
    // only "/".
    if (text.size() > 1 && text.ends_with('/')) text.pop_back();
    return text.empty() ? "." : text;
}

}  // namespace

// The resolve_directory handler keeps a reference to the bridge and reads the application's
// details at each call, so the bridge must outlive the component. The other commands work on the
// text of their arguments and do not touch the disk.
Component path_component(BridgeRouter& bridge) {
    Component c{"path", {}};
    c.commands["resolve_directory"] = [&bridge](Invocation& call, Reply& reply) {
        auto directory = required_arg<std::string>(call, "directory");
        if (!directory) return reply.reject(directory.error());
        auto path = optional_arg<std::string>(call, "path");
        if (!path) return reply.reject(path.error());
        auto base = well_known(*directory, bridge.app_info());
        if (!base) return reply.reject(base.error());
        // The base goes out unchanged when no path is given. With one, the joined path is
        // normalized: "/home/u" and "a/../b" give "/home/u/b".
        reply.resolve(path->has_value() ? normalized((fs::path(*base) / **path).string()) : *base);
    };
    c.commands["join"] = [](Invocation& call, Reply& reply) {
        auto paths = required_arg<std::vector<std::string>>(call, "paths");
        if (!paths) return reply.reject(paths.error());
        fs::path joined;
        // The /= operator puts in separators as needed and starts over at an absolute part, so
        // "x", "/y" gives "/y".
        for (const auto& part : *paths) joined /= part;
        reply.resolve(normalized(joined.string()));
    };
    c.commands["normalize"] =
        on_path([](const std::string& p) -> common::result<nlohmann::json> { return normalized(p); });
    c.commands["dirname"] = on_path([](const std::string& p) -> common::result<nlohmann::json> {
        fs::path path(p);
        // Refuses the empty path and a bare root, neither of which has a name whose parent could
        // be given.
        if (!path.has_relative_path()) return common::fail("path " + p + " has no parent");
        // "a/b/" names b, so its parent is a.
        if (!path.has_filename()) path = path.parent_path();
        // After the trailing slash is gone, "a/b/" gives "a". A lone "a" leaves nothing, which the
        // next line reports as the current directory.
        const fs::path parent = path.parent_path();
        return parent.empty() ? std::string(".") : parent.string();
    });
    c.commands["basename"] = on_path([](const std::string& p) -> common::result<nlohmann::json> {
        fs::path path(p);
        if (!path.has_filename()) path = path.parent_path();
        // A root has no file name even after the step above, and ".." points at a directory
        // without naming it. Both fail, as does an empty path.
        if (!path.has_filename() || path.filename() == "..") return common::fail("path " + p + " has no file name");
        return path.filename().string();
    });
    c.commands["extname"] = on_path([](const std::string& p) -> common::result<nlohmann::json> {
        // Taking the file name first keeps dots in directory names out of it: "v1.2/readme" has no
        // extension and fails.
        const fs::path extension = fs::path(p).filename().extension();
        if (extension.empty()) return common::fail("path " + p + " has no extension");
        // The extension includes its dot, and the check above ensures there is at least that one
        // character to drop.
        return extension.string().substr(1);
    });
    c.commands["is_absolute"] =
        on_path([](const std::string& p) -> common::result<nlohmann::json> { return fs::path(p).is_absolute(); });
    return c;
}

}  // namespace shell::detail
