/*
 * Holds the table of core components with their commands and flattens it into full command names.
 * Each pair goes through component_command_name(), so `app` with `name` becomes `plugin:app|name`.
 * An entry must match the key its component registers, or the name leads to no component command.
 */
#include "shell/core_components.hpp"

#include "shell/bridge.hpp"

namespace shell {

const std::vector<ComponentDefaults>& core_component_defaults() {
    // Built once, on the first call; later calls return a reference to the same table.
    static const std::vector<ComponentDefaults> defaults{
        {"app", {"name", "version", "identifier"}},
        {"event", {"listen", "unlisten", "emit", "emit_to"}},
        {"image", {"from_bytes", "size"}},
        {"menu", {"items"}},
        {"path", {"resolve_directory", "join", "dirname", "basename", "extname", "normalize", "is_absolute"}},
        {"resources", {"close"}},
        {"tray", {"get_by_id", "remove_by_id"}},
        {"webview", {"label", "url", "get_all"}},
        {"window",
         {"title", "label", "is_visible", "is_fullscreen", "is_maximized", "is_minimized", "inner_size", "scale_factor",
          "get_all"}},
    };
    return defaults;
}

std::vector<std::string> core_default_command_names() {
    std::vector<std::string> names;
    for (const auto& component : core_component_defaults()) {
        for (const auto& command : component.commands)
            names.push_back(component_command_name(component.component, command));
    }
    return names;
}

}  // namespace shell
