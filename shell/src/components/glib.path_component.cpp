// "path": path arithmetic on this platform's paths, and the well-known directories.
#include <glib.h>

#include <filesystem>
#include <map>

#include "core_components_internal.hpp"

namespace shell::detail {
namespace {

namespace fs = std::filesystem;

// Tries the names in groups: GLib's base directories, the app_* names, which add the application's
// identifier, and last the user folders in the map. A name in none of the groups fails, as does an
// app_* name when the identifier is empty or a user folder that is not set up.
common::result<std::string> well_known(const std::string& name, const AppInfo& app) {
    const auto user_dir = [](GUserDirectory which) -> common::result<std::string> {
        const char* dir = g_get_user_special_dir(which);
        // GLib answers null for a folder that is not set up, and a std::string must not be built
        // from a null pointer.
        if (!dir) return common::fail("this user has no such directory");
        return std::string(dir);
    };
    const auto in_app = [&app](const char* base) -> common::result<std::string> {
        // Appending an empty identifier would yield the base directory itself, which other
        // applications share.
        if (app.identifier.empty()) return common::fail("the application has no identifier");
        return (fs::path(base) / app.identifier).string();
    };
    if (name == "home") return std::string(g_get_home_dir());
    if (name == "temp") return std::string(g_get_tmp_dir());
    if (name == "config") return std::string(g_get_user_config_dir());
    if (name == "data" || name == "local_data") return std::string(g_get_user_data_dir());
    if (name == "cache") return std::string(g_get_user_cache_dir());
    if (name == "runtime") return std::string(g_get_user_runtime_dir());
    if (name == "app_config") return in_app(g_get_user_config_dir());
    if (name == "app_data" || name == "app_local_data") return in_app(g_get_user_data_dir());
    if (name == "app_cache") return in_app(g_get_user_cache_dir());
    // "log" comes before the identifier: a state directory of /home/u/.local/state and the
    // identifier demo.app give /home/u/.local/state/log/demo.app. The temporary path behind
    // c_str() lives until the full expression ends, and in_app has built its own string by then.
    if (name == "app_log") return in_app((fs::path(g_get_user_state_dir()) / "log").c_str());
    static const std::map<std::string, GUserDirectory> user{
        {"desktop", G_USER_DIRECTORY_DESKTOP},    {"document", G_USER_DIRECTORY_DOCUMENTS},
        {"download", G_USER_DIRECTORY_DOWNLOAD},  {"audio", G_USER_DIRECTORY_MUSIC},
        {"picture", G_USER_DIRECTORY_PICTURES},   {"public", G_USER_DIRECTORY_PUBLIC_SHARE},
        {"template", G_USER_DIRECTORY_TEMPLATES}, {"video", G_USER_DIRECTORY_VIDEOS}};
    if (auto it = user.find(name); it != user.end()) return user_dir(it->second);
    return common::fail("unknown directory " + name);
}

using PathFn = common::result<nlohmann::json> (*)(const std::string&);

// Wraps a function of one path as a command handler that reads the "path" argument first. PathFn
// is a plain function pointer, so the lambdas passed in cannot capture anything; a command that
// needs the bridge has to be written out, as resolve_directory is.
CommandHandler on_path(PathFn fn) {
    return [fn](Invocation& call, Reply& reply) {
        auto path = required_arg<std::string>(call, "path");
        if (!path) return reply.reject(path.error());
        answer(reply, fn(*path));
    };
}

// "a/b/../c/" -> "a/c"; an empty result is ".".
std::string normalized(const std::string& path) {
    if (path.empty()) return ".";
    std::string text = fs::path(path).lexically_normal().string();
    // lexically_normal keeps a trailing slash, so "a/b/../c/" is "a/c/" at this point. The size
    // check leaves the root "/" whole.
    if (text.size() > 1 && text.ends_with('/')) text.pop_back();
    return text.empty() ? "." : text;
}

}  // namespace

Component path_component(BridgeRouter& bridge) {
    Component c{"path", {}};
    c.commands["resolve_directory"] = [&bridge](Invocation& call, Reply& reply) {
        auto directory = required_arg<std::string>(call, "directory");
        if (!directory) return reply.reject(directory.error());
        auto path = optional_arg<std::string>(call, "path");
        // Two layers: a false result means the argument could not be read, while a good result may
        // still hold an empty optional, meaning no path was given.
        if (!path) return reply.reject(path.error());
        auto base = well_known(*directory, bridge.app_info());
        if (!base) return reply.reject(base.error());
        reply.resolve(path->has_value() ? normalized((fs::path(*base) / **path).string()) : *base);
    };
    c.commands["join"] = [](Invocation& call, Reply& reply) {
        auto paths = required_arg<std::vector<std::string>>(call, "paths");
        if (!paths) return reply.reject(paths.error());
        fs::path joined;
        // An absolute part replaces what came before it: "a", "/b", "c" give "/b/c". An empty list
        // leaves the path empty, which normalized turns into ".".
        for (const auto& part : *paths) joined /= part;
        reply.resolve(normalized(joined.string()));
    };
    c.commands["normalize"] =
        on_path([](const std::string& p) -> common::result<nlohmann::json> { return normalized(p); });
    c.commands["dirname"] = on_path([](const std::string& p) -> common::result<nlohmann::json> {
        fs::path path(p);
        // Both "" and "/" have no relative part and are refused here, so the steps below have at
        // least one name to work on.
        if (!path.has_relative_path()) return common::fail("path " + p + " has no parent");
        // "a/b/" names b, so its parent is a.
        if (!path.has_filename()) path = path.parent_path();
        // A single name such as "a" has an empty parent, reported as "."; "/a" gives "/".
        const fs::path parent = path.parent_path();
        return parent.empty() ? std::string(".") : parent.string();
    });
    c.commands["basename"] = on_path([](const std::string& p) -> common::result<nlohmann::json> {
        fs::path path(p);
        if (!path.has_filename()) path = path.parent_path();
        // "a/b/" was cut to "a/b" above and gives "b". The root still has no file name after the
        // cut, and ".." is refused because it names no entry of its own.
        if (!path.has_filename() || path.filename() == "..") return common::fail("path " + p + " has no file name");
        return path.filename().string();
    });
    c.commands["extname"] = on_path([](const std::string& p) -> common::result<nlohmann::json> {
        const fs::path extension = fs::path(p).filename().extension();
        // Only the last suffix counts, so "x.tar.gz" gives "gz". A leading dot starts no
        // extension, so ".profile" fails, while "x." has the extension "." and gives an empty
        // string.
        if (extension.empty()) return common::fail("path " + p + " has no extension");
        return extension.string().substr(1);
    });
    c.commands["is_absolute"] =
        on_path([](const std::string& p) -> common::result<nlohmann::json> { return fs::path(p).is_absolute(); });
    return c;
}

}  // namespace shell::detail
