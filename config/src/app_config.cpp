/*
 * Assembles the start-up record from compile definitions, embedded data and the application's
 * command list. Texts that can be malformed are parsed first, and the access rules are resolved
 * before the window, updater and package parts are filled in, so a failure returns an error and
 * never a half-built record. The web-app origin feeds both the rules and the main window's
 * address, which keeps the page that is opened and the page that is granted commands the same.
 */
#include "config/app_config.hpp"

#include "config/embedded.hpp"
#include "webstd/url.hpp"

// Build settings arrive as compile definitions (see config/CMakeLists.txt), so that a test build can
// compile the same record with other values.
#ifndef KORVO_WEBAPP_HOST
#error "KORVO_WEBAPP_HOST must be defined"
#endif
#ifndef KORVO_BUNDLE_IDENTIFIER
#error "KORVO_BUNDLE_IDENTIFIER must be defined"
#endif

namespace korvo::config {
namespace {

shell::WindowConfig main_window_entry(const std::string& webapp_origin) {
    shell::WindowConfig window;
    window.label = main_window_label;
    window.create_at_startup = false;  // built by the set-up hook, never by the shell on its own
    // The origin carries no path, so the slash is added here to name the root page.
    window.content = {shell::ContentAddress::Kind::external, webapp_origin + "/"};
    window.title = "Korvo";
    window.size = {1280, 832};
    window.min_size = shell::Size{960, 600};
    window.center = true;
    window.drag_drop_enabled = false;
    window.background_throttling = shell::BackgroundThrottling::disabled;
    return window;
}

}  // namespace

common::result<BuiltIn> materialise(std::span<const AppCommand> app_commands) {
    BuiltIn built;
    // A reference into `built`, so what is set through it is part of the returned record.
    AppConfig& config = built.config;
    config.product_name = "Korvo";
    config.version = KORVO_CONFIG_VERSION;
    config.identifier = KORVO_BUNDLE_IDENTIFIER;
    config.webapp_host = KORVO_WEBAPP_HOST;
    config.update_host = KORVO_UPDATE_HOST;
    config.webapp_origin = "https://" + config.webapp_host;

    // Only whether it parses matters here; the text itself is what goes on to the rules and the
    // window.
    if (auto origin = webstd::parse_url(config.webapp_origin); !origin) {
        return common::fail("invalid web-app origin `" + config.webapp_origin +
                            "`: " + std::string(origin.error().message()));
    }
    auto version = common::parse_semver(KORVO_CONFIG_VERSION);
    if (!version) {
        return common::fail("invalid package version `" KORVO_CONFIG_VERSION "`: " + version.error().text);
    }

    if (auto supported = refuse_unsupported_settings(config.security); !supported) {
        return common::fail("invalid configuration: " + supported.error().text);
    }
    // Needs `webapp_origin` to be set already. The security settings are still at their defaults,
    // where the list of enabled grants is empty, so both built-in grants are resolved.
    auto rules = resolve_rules(permission_catalogue(app_commands), builtin_grants(config.webapp_origin, app_commands),
                               config.security.enabled_grants);
    if (!rules) return common::fail("invalid access rules: " + rules.error().text);
    // Const from here on, which lets threads read the rules without a lock.
    built.rules = std::make_shared<const RuleSet>(std::move(*rules));

    config.windows.push_back(main_window_entry(config.webapp_origin));
    std::string endpoint = "https://";
    endpoint.append(config.update_host).append("/downloads/korvo-mac/latest.json");
    config.updater.endpoints = {std::move(endpoint)};
    config.updater.pubkey = KORVO_UPDATER_PUBKEY;
    config.icon_files = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                         "icons/icon.ico"};

    built.package = {
        .name = "Korvo",
        .version = *version,
        .authors = "Korvo",
        .description = "Korvo desktop app — a native Mac shell for " + config.webapp_host,
    };
    built.assets = embedded_assets();
    built.default_window_icon = embedded_window_icon();
    return built;
}

// Returns a pointer into the caller's array, valid as long as that array is, or null when no label
// is exactly "main". With duplicates the first wins.
const shell::WindowConfig* find_main_window(std::span<const shell::WindowConfig> windows) {
    for (const auto& window : windows) {
        if (window.label == main_window_label) return &window;
    }
    return nullptr;
}

}  // namespace korvo::config
