#pragma once
// The built-in configuration record: every setting the application needs at run time, compiled in.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/expected.hpp"
#include "common/semver.hpp"
#include "config/acl.hpp"
#include "shell/assets.hpp"
#include "shell/window_config.hpp"
#include "update/settings.hpp"

namespace korvo::config {

inline constexpr const char* main_window_label = "main";

struct PackageInfo {
    std::string name;
    common::SemVer version;
    std::string authors;
    std::string description;
};

struct SecurityConfig {
    std::optional<std::string> csp;      // for local pages; none
    std::optional<std::string> dev_csp;  // none
    bool freeze_prototype = false;
    bool asset_protocol_enabled = false;
    std::vector<std::string> asset_protocol_scope;  // empty
    bool dangerous_disable_asset_csp_modification = false;
    bool isolation_frame = false;
    std::vector<std::pair<std::string, std::string>> extra_asset_headers;  // none
    std::vector<std::string> enabled_grants;                               // empty: every compiled-in grant applies
    bool with_global_page_library = false;
    bool private_system_interfaces = false;
    bool status_icon = false;
};

struct AppConfig {
    std::string product_name;
    std::optional<std::string> version;  // the configuration's own version text
    std::string identifier;
    std::string webapp_host;
    std::string webapp_origin;  // "https://" + webapp_host, checked to parse as an absolute address
    std::string update_host;
    std::vector<shell::WindowConfig> windows;
    SecurityConfig security;
    update::UpdaterSettings updater;  // the endpoint is checked at start (update::check_endpoint_schemes)
    std::vector<std::string> icon_files;
};

// Everything the program is given at start, materialised once.
struct BuiltIn {
    AppConfig config;
    PackageInfo package;
    shell::AssetTable assets;
    std::span<const std::uint8_t> default_window_icon;  // PNG, 32x32 RGBA
    std::shared_ptr<const RuleSet> rules;               // who may call which command; handed to the shell's access gate
};

// Only `enabled_grants` of the security settings is acted on; a record that sets any other away from
// its default is refused with a text naming it.
common::result<void> refuse_unsupported_settings(const SecurityConfig& security);

// Builds the record and the rule set over the application's commands; fails when the web-app origin,
// the package version or a remote address pattern of the rules does not parse.
common::result<BuiltIn> materialise(std::span<const AppCommand> app_commands);

// The first window entry labelled exactly "main", if any.
const shell::WindowConfig* find_main_window(std::span<const shell::WindowConfig> windows);

}  // namespace korvo::config
