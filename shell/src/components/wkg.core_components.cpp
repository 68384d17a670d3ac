/*
 * Builds the list of core components for a GTK bridge, handing the same bridge to the factory of
 * each one.
 */
#include "wkg.core_components.hpp"

namespace shell::detail {

std::vector<Component> core_components(GtkBridge& bridge) {
    return {app_component(bridge),  event_component(bridge),   image_component(bridge),
            menu_component(bridge), path_component(bridge),    resources_component(bridge),
            tray_component(bridge), webview_component(bridge), window_component(bridge)};
}

}  // namespace shell::detail
