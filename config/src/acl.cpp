/*
 * Turns a catalogue of permissions and a list of grants into tables keyed by command name, then
 * answers calls from those tables. Resolution expands a grant's references to permissions,
 * compiles its label and address patterns once, and copies the resulting entries under the
 * commands those permissions name. A check first settles whether the page is local or a remote
 * page with a provable origin, then looks for a denial, and only then for an entry that fits. The
 * gate wraps that check with remembered answers, which stay right because the rule set is const.
 */
#include "config/acl.hpp"

#include <algorithm>
#include <memory>
#include <set>
#include <utility>

#include "config/access_decisions.hpp"
#include "shell/core_components.hpp"
#include "webstd/url.hpp"

namespace korvo::config {
namespace {

// Entries of `enabled_grants` are compared with these names exactly, and error texts quote them.
constexpr std::string_view local_grant_name = "local";
constexpr std::string_view webapp_grant_name = "web-app";

// The permission identifiers that `reference` stands for, sets opened recursively. A set that
// (directly or not) contains itself is a fault in the catalogue.
common::result<void> expand(const PermissionCatalogue& catalogue, const std::string& reference,
                            std::vector<std::string>& open_sets, std::vector<const Permission*>& out) {
    // Permissions are searched before sets, so an identifier present in both resolves to the
    // permission.
    for (const auto& permission : catalogue.permissions) {
        if (permission.identifier == reference) {
            // Compared by address, so a permission reached both directly and through a set is kept
            // once. The pointers lead into `catalogue`, which must stay unchanged while `out` is
            // in use.
            if (std::find(out.begin(), out.end(), &permission) == out.end()) out.push_back(&permission);
            return {};
        }
    }
    for (const auto& set : catalogue.sets) {
        if (set.identifier != reference) continue;
        // `open_sets` is the path from the starting reference down to here. If A holds B and B
        // holds A, the path is A, B when A turns up again, and the recursion ends with an error
        // instead of running forever.
        if (std::find(open_sets.begin(), open_sets.end(), reference) != open_sets.end()) {
            return common::fail("permission set `" + reference + "` contains itself");
        }
        open_sets.push_back(reference);
        for (const auto& member : set.members) {
            if (auto expanded = expand(catalogue, member, open_sets, out); !expanded) return expanded;
        }
        // Leaving the path lets two sibling sets share a member set without that looking like a
        // cycle. A failure returns without this step, so the path must not be reused afterwards.
        open_sets.pop_back();
        return {};
    }
    return common::fail("unknown permission `" + reference + "`");
}

// Stops at the first pattern that does not compile. An empty list gives an empty result, which
// matches no label.
common::result<std::vector<Glob>> compile_globs(const std::vector<std::string>& patterns) {
    std::vector<Glob> globs;
    for (const auto& pattern : patterns) {
        auto glob = Glob::compile(pattern);
        if (!glob) return common::fail(std::move(glob).error());
        globs.push_back(std::move(*glob));
    }
    return globs;
}

// The entries one grant contributes to each command it covers: one for local pages, one per remote
// address pattern.
common::result<std::vector<RuleEntry>> grant_entries(const Grant& grant) {
    auto windows = compile_globs(grant.windows);
    if (!windows) return common::fail("grant `" + grant.identifier + "`: " + windows.error().text);
    auto webviews = compile_globs(grant.webviews);
    if (!webviews) return common::fail("grant `" + grant.identifier + "`: " + webviews.error().text);

    // A grant with two remote patterns that is also local yields three entries, all with the same
    // window and web-view globs.
    std::vector<RuleEntry> entries;
    if (grant.local) {
        entries.push_back({RuleEntry::Origin::local, std::nullopt, {}, *windows, *webviews});
    }
    for (const auto& text : grant.remote_urls) {
        auto pattern = webstd::remote_page_pattern(text);
        if (!pattern) {
            return common::fail("grant `" + grant.identifier + "`: invalid remote address pattern `" + text +
                                "`: " + pattern.error().message);
        }
        entries.push_back({RuleEntry::Origin::remote, std::move(*pattern), text, *windows, *webviews});
    }
    return entries;
}

// False for an empty list: leaving out the patterns admits nothing, it does not mean "any label".
bool any_matches(const std::vector<Glob>& globs, std::string_view label) {
    return std::any_of(globs.begin(), globs.end(), [&](const Glob& glob) { return glob.matches(label); });
}

}  // namespace

std::string permission_identifier(std::string_view prefix, std::string_view command) {
    std::string identifier(prefix);
    identifier += '-';
    // Only "_" is replaced, so "allow" with "download_and_install" gives
    // "allow-download-and-install".
    for (char c : command) identifier += c == '_' ? '-' : c;
    return identifier;
}

std::vector<Permission> app_permissions(std::span<const AppCommand> commands) {
    std::vector<Permission> permissions;
    for (const AppCommand& command : commands) {
        // The allow identifier is taken from the command table as given, while the deny identifier
        // is derived from the command's name. Grants must therefore refer to `command.permission`,
        // as `builtin_grants` does.
        permissions.push_back({std::string(command.permission), {std::string(command.name)}, {}});
        permissions.push_back({permission_identifier("deny", command.name), {}, {std::string(command.name)}});
    }
    return permissions;
}

// The updater component's commands: named in the catalogue so that a rule can deny them, granted to nobody.
constexpr std::string_view updater_component_commands[] = {"check", "download", "install", "download_and_install"};

std::vector<std::string> updater_commands() {
    std::vector<std::string> commands;
    for (std::string_view command : updater_component_commands) {
        commands.push_back(shell::component_command_name("updater", command));
    }
    return commands;
}

PermissionCatalogue permission_catalogue(std::span<const AppCommand> commands) {
    PermissionCatalogue catalogue;
    catalogue.permissions = app_permissions(commands);

    PermissionSet core{std::string(core_default_set), {}};
    for (const auto& component : shell::core_component_defaults()) {
        // The same identifier goes into the catalogue and into the collective set, so expanding
        // that set finds a permission for each member.
        Permission defaults{"core:" + component.component + ":default", {}, {}};
        for (const auto& command : component.commands) {
            defaults.allow.push_back(shell::component_command_name(component.component, command));
        }
        core.members.push_back(defaults.identifier);
        catalogue.permissions.push_back(std::move(defaults));
    }
    catalogue.sets.push_back(std::move(core));

    for (std::string_view command : updater_component_commands) {
        const std::string name = shell::component_command_name("updater", command);
        // The part before ":" keeps these apart from the application's identifiers;
        // `resolve_rules` looks for a missing colon to tell whether the application has
        // permissions of its own.
        catalogue.permissions.push_back({"updater:" + permission_identifier("allow", command), {name}, {}});
        catalogue.permissions.push_back({"updater:" + permission_identifier("deny", command), {}, {name}});
    }
    return catalogue;
}

std::vector<Grant> builtin_grants(std::string_view webapp_origin, std::span<const AppCommand> commands) {
    std::vector<std::string> app_allows;
    for (const AppCommand& command : commands) app_allows.emplace_back(command.permission);

    // Web views are left empty, so the window label alone decides: any web view inside "main"
    // qualifies.
    Grant local{std::string(local_grant_name), {"main"}, {}, true, {}, {std::string(core_default_set)}};
    local.permissions.insert(local.permissions.end(), app_allows.begin(), app_allows.end());

    // Remote pages receive the application's commands but not the core set, so a core command
    // called from the web app finds no remote entry and is refused.
    Grant webapp{std::string(webapp_grant_name), {"main"}, {}, false, {std::string(webapp_origin)}, app_allows};
    return {std::move(local), std::move(webapp)};
}

common::result<RuleSet> resolve_rules(const PermissionCatalogue& catalogue, const std::vector<Grant>& grants,
                                      const std::vector<std::string>& enabled_grants) {
    RuleSet rules;
    // The application's own permissions are the catalogue's unprefixed ones; components' carry "name:".
    rules.app_has_own_permissions =
        std::any_of(catalogue.permissions.begin(), catalogue.permissions.end(),
                    [](const Permission& p) { return p.identifier.find(':') == std::string::npos; });
    for (const auto& grant : grants) {
        if (!enabled_grants.empty() &&
            std::find(enabled_grants.begin(), enabled_grants.end(), grant.identifier) == enabled_grants.end()) {
            continue;
        }
        // Shared by all references of this grant, so that `expand` can drop repeats across them.
        std::vector<const Permission*> permissions;
        for (const auto& reference : grant.permissions) {
            // A fresh path for each reference, since a cycle only matters within one expansion.
            std::vector<std::string> open_sets;
            if (auto expanded = expand(catalogue, reference, open_sets, permissions); !expanded) {
                return common::fail("grant `" + grant.identifier + "`: " + expanded.error().text);
            }
        }
        auto entries = grant_entries(grant);
        if (!entries) return common::fail(std::move(entries).error());

        // A command named by several of the grant's permissions still gets the grant's entries once.
        std::set<std::string> allowed, denied;
        for (const Permission* permission : permissions) {
            allowed.insert(permission->allow.begin(), permission->allow.end());
            denied.insert(permission->deny.begin(), permission->deny.end());
        }
        // Lists grow from grant to grant. With the built-in grants an application command ends up
        // with two entries, local then remote, and a core command with one.
        for (const auto& command : allowed) {
            auto& list = rules.allowed[command];
            list.insert(list.end(), entries->begin(), entries->end());
        }
        for (const auto& command : denied) {
            // Indexing creates the key even if the grant has no entries, and in `check_call` the
            // presence of the key is already a refusal.
            auto& list = rules.denied[command];
            list.insert(list.end(), entries->begin(), entries->end());
        }
    }
    return rules;
}

// Passes no grant names, so both built-in grants apply.
common::result<RuleSet> builtin_rules(std::string_view webapp_origin, std::span<const AppCommand> commands) {
    return resolve_rules(permission_catalogue(commands), builtin_grants(webapp_origin, commands));
}

std::string not_allowed_text(std::string_view command) {
    return "Command " + std::string(command) + " not allowed by ACL";
}

common::result<std::vector<const RuleEntry*>> check_call(const RuleSet& rules, std::string_view command,
                                                         const shell::CallOrigin& origin) {
    // The rules grant origins, named by address. A calling document is granted only the origin its
    // address names, and only when that origin really is its own: a document whose origin is opaque
    // (a sandboxed frame, a page served with a CSP sandbox) holds none, whatever its address says.
    const bool local = shell::is_local_page(origin.page_url) && origin.page_origin == shell::local_page_origin();
    // A remote page is matched by its parsed address; one that does not parse matches no pattern.
    std::optional<webstd::Url> address;
    // Local pages leave `address` empty, and remote entries are then out of reach for them.
    if (!local) {
        auto parsed = webstd::parse_url(origin.page_url);
        // Opaque origins are written "null", so two unrelated ones would compare equal as text;
        // ruling that value out first keeps such a page from passing as its own origin.
        if (parsed && parsed->origin() != "null" && parsed->origin() == origin.page_origin)
            address = std::move(*parsed);
    }

    // A denial outranks any allowance and goes by command name alone: the windows and origins of
    // the denying entries are not consulted.
    if (rules.denied.find(command) != rules.denied.end()) return common::fail(not_allowed_text(command));
    const auto found = rules.allowed.find(command);
    if (found == rules.allowed.end()) return common::fail(not_allowed_text(command));

    // The pointers lead into `rules` and are valid only as long as it is.
    std::vector<const RuleEntry*> kept;
    for (const auto& entry : found->second) {
        // A local entry never admits a remote page, nor a remote entry a local one. A page that is
        // neither local nor has a confirmed address fits no entry.
        const bool origin_fits = entry.origin == RuleEntry::Origin::local
                                     ? local
                                     : !local && address && entry.remote && entry.remote->test(*address);
        if (!origin_fits) continue;
        // Either label is enough. An entry with windows "main" and no web-view patterns admits a
        // call from "main" whatever its web view is called.
        if (any_matches(entry.webviews, origin.webview_label) || any_matches(entry.windows, origin.window_label)) {
            kept.push_back(&entry);
        }
    }
    if (kept.empty()) return common::fail(not_allowed_text(command));
    return kept;
}

shell::AccessGate access_gate(std::shared_ptr<const RuleSet> rules) {
    // Held by shared pointer so that copies of the gate use one table.
    auto decisions = std::make_shared<AccessDecisions>();
    return [rules = std::move(rules), decisions](const shell::Invocation& call) -> common::result<void> {
        // Two threads may both miss and both run the check; they reach the same answer, so the
        // second store changes nothing.
        std::optional<bool> allowed = decisions->find(call.command, call.origin);
        if (!allowed) {
            // Refusals are remembered as well as allowances. Only the yes or no is kept, not the
            // entries, so no pointer into the rules is stored.
            allowed = check_call(*rules, call.command, call.origin).has_value();
            decisions->remember(call.command, call.origin, *allowed);
        }
        if (!*allowed) return common::fail(not_allowed_text(call.command));
        return {};
    };
}

}  // namespace korvo::config
