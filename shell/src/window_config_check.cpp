/*
 * Refuses a window configuration that asks for something this shell does not support. Plain
 * settings are compared with those of a default-constructed configuration, and optional ones count
 * as soon as they hold a value. WindowBuilder::from_config calls it right after the label check,
 * so the message can name the window.
 */
#include <string>
#include <string_view>

#include "shell/window_config.hpp"

namespace shell {
namespace {

struct Unsupported {
    std::string_view name;
    bool set;
};

}  // namespace

common::result<void> refuse_unsupported_settings(const WindowConfig& config) {
    // Taken from the struct itself, so the table follows when a default changes. A setting written
    // out with its default value passes.
    const WindowConfig defaults;
    const Unsupported settings[] = {
        {"maximizable", config.maximizable != defaults.maximizable},
        {"minimizable", config.minimizable != defaults.minimizable},
        {"title_bar_style", config.title_bar_style != defaults.title_bar_style},
        {"hidden_title", config.hidden_title != defaults.hidden_title},
        {"transparent", config.transparent != defaults.transparent},
        {"shadow", config.shadow != defaults.shadow},
        {"content_protected", config.content_protected != defaults.content_protected},
        {"accept_first_mouse", config.accept_first_mouse != defaults.accept_first_mouse},
        {"zoom_hotkeys_enabled", config.zoom_hotkeys_enabled != defaults.zoom_hotkeys_enabled},
        {"allow_link_preview", config.allow_link_preview != defaults.allow_link_preview},
        {"proxy_url", config.proxy_url.has_value()},
        {"data_directory", config.data_directory.has_value()},
        {"data_store_identifier", config.data_store_identifier.has_value()},
        {"tabbing_identifier", config.tabbing_identifier.has_value()},
    };
    // With several unsupported settings, the one listed first in the table is reported.
    for (const auto& setting : settings) {
        if (setting.set) {
            return common::fail("window `" + config.label + "`: the setting `" + std::string(setting.name) +
                                "` is not supported by this shell");
        }
    }
    return {};
}

}  // namespace shell
