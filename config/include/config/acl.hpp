#pragma once
// The access-control rule set: which pages (the application's own local pages, or remote pages matched
// by address pattern) in which windows may call which commands. Built once with the configuration and
// never changed afterwards, so it is shared read-only between threads.
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/expected.hpp"
#include "config/glob.hpp"
#include "shell/bridge.hpp"
#include "webstd/url_pattern.hpp"

namespace korvo::config {

// One of the application's own commands as the access rules see it: the name pages call it by and the
// identifier of the permission that allows it. The application's command table supplies these.
struct AppCommand {
    std::string_view name;
    std::string_view permission;
};

// The collective name of the nine core components' default sets.
inline constexpr std::string_view core_default_set = "core:default";

// An identifier with the command names it allows and denies.
struct Permission {
    std::string identifier;
    std::vector<std::string> allow;
    std::vector<std::string> deny;
};

// A named group of permissions (or of other sets).
struct PermissionSet {
    std::string identifier;
    std::vector<std::string> members;
};

// Every permission and set that grants may refer to.
struct PermissionCatalogue {
    std::vector<Permission> permissions;
    std::vector<PermissionSet> sets;
};

// Joins permissions to the places where they apply.
struct Grant {
    std::string identifier;
    std::vector<std::string> windows;      // glob patterns over the window label
    std::vector<std::string> webviews;     // glob patterns over the web-view label
    bool local = false;                    // applies to the application's own local pages
    std::vector<std::string> remote_urls;  // address patterns of remote pages it applies to
    std::vector<std::string> permissions;  // permission or set identifiers
};

// One place where a command may be called from.
struct RuleEntry {
    enum class Origin { local, remote };
    Origin origin = Origin::local;
    std::optional<webstd::UrlPattern> remote;  // with Origin::remote: the page addresses it admits
    std::string remote_text;                   // the pattern as written, for reading the table
    std::vector<Glob> windows;
    std::vector<Glob> webviews;
};

// Command name to the entries that allow it (and, separately, deny it).
using RuleTable = std::map<std::string, std::vector<RuleEntry>, std::less<>>;

struct RuleSet {
    RuleTable allowed;
    RuleTable denied;
    // The application defines permissions of its own, so its commands go through the same check as
    // component commands, from local pages too.
    bool app_has_own_permissions = false;
};

// "allow-korvo-notify" / "deny-korvo-notify": the prefix and the command with "_" turned into "-".
std::string permission_identifier(std::string_view prefix, std::string_view command);

// One allow and one deny permission per application command, in the order given.
std::vector<Permission> app_permissions(std::span<const AppCommand> commands);

// The application's permissions, each core component's default set ("core:<component>:default"),
// "core:default" over those nine, and the updater component's permissions.
PermissionCatalogue permission_catalogue(std::span<const AppCommand> commands);

// The updater component's own commands ("plugin:updater|check", ...). No grant uses them.
std::vector<std::string> updater_commands();

// The two grants: local pages in "main" get "core:default" and the application's allow permissions;
// remote pages matching `webapp_origin` in "main" get the application's allow permissions.
std::vector<Grant> builtin_grants(std::string_view webapp_origin, std::span<const AppCommand> commands);

// Flattens the grants (only those named in `enabled_grants`, or all when it is empty) into the rule
// table. Fails on an unknown permission, a window or web-view pattern that does not compile, or a
// remote pattern that does not parse.
common::result<RuleSet> resolve_rules(const PermissionCatalogue& catalogue, const std::vector<Grant>& grants,
                                      const std::vector<std::string>& enabled_grants = {});

// The built-in rule set for a web app served from `webapp_origin` ("https://" + host).
common::result<RuleSet> builtin_rules(std::string_view webapp_origin, std::span<const AppCommand> commands);

// "Command {} not allowed by ACL"
std::string not_allowed_text(std::string_view command);

// Checks one call. Allowed: the entries that admitted it. Refused: the not-allowed text.
// The caller is local when its page is one of the window shell's own local pages.
common::result<std::vector<const RuleEntry*>> check_call(const RuleSet& rules, std::string_view command,
                                                         const shell::CallOrigin& origin);

// The rule set as the window shell's access gate.
shell::AccessGate access_gate(std::shared_ptr<const RuleSet> rules);

}  // namespace korvo::config
