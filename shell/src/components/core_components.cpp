/*
 * Builds the core components as one list, each given the same bridge, in the form
 * install_core_components() takes.
 */
#include "core_components_internal.hpp"

namespace shell::detail {

std::vector<Component> core_components(BridgeRouter& bridge) {
    return {app_component(bridge),  event_component(bridge),   image_component(bridge),
            menu_component(bridge), path_component(bridge),    resources_component(bridge),
            tray_component(bridge), webview_component(bridge), window_component(bridge)};
}

}  // namespace shell::detail
