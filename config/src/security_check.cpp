/*
 * Refuses a security configuration that asks for any setting in a fixed table, judging each
 * against a default-constructed configuration and naming the offender in the failure.
 */
#include <string>
#include <string_view>

#include "config/app_config.hpp"

namespace korvo::config {

common::result<void> refuse_unsupported_settings(const SecurityConfig& security) {
    const SecurityConfig defaults;
    const struct {
        std::string_view name;
        // An optional counts as soon as it holds a value, even an empty one; a container once it
        // is non-empty; a plain field once it differs from its default, so writing out the default
        // value passes.
        bool set;
    } settings[] = {
        {"csp", security.csp.has_value()},
        {"dev_csp", security.dev_csp.has_value()},
        {"freeze_prototype", security.freeze_prototype != defaults.freeze_prototype},
        {"asset_protocol_enabled", security.asset_protocol_enabled != defaults.asset_protocol_enabled},
        {"asset_protocol_scope", !security.asset_protocol_scope.empty()},
        {"dangerous_disable_asset_csp_modification",
         security.dangerous_disable_asset_csp_modification != defaults.dangerous_disable_asset_csp_modification},
        {"isolation_frame", security.isolation_frame != defaults.isolation_frame},
        {"extra_asset_headers", !security.extra_asset_headers.empty()},
        {"with_global_page_library", security.with_global_page_library != defaults.with_global_page_library},
        {"private_system_interfaces", security.private_system_interfaces != defaults.private_system_interfaces},
        {"status_icon", security.status_icon != defaults.status_icon},
    };
    // Stops at the first match in table order: with both `csp` and `status_icon` set, the failure
    // names only `csp`.
    for (const auto& setting : settings) {
        if (setting.set)
            return common::fail("the security setting `" + std::string(setting.name) + "` is not supported");
    }
    return {};
}

}  // namespace korvo::config
