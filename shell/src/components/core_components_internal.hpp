#pragma once
// One factory per core component; each component's commands are those of core_component_defaults().
#include "../gtk_bridge.hpp"
#include "component_args.hpp"

namespace shell::detail {

Component app_component(GtkBridge& bridge);
Component event_component(GtkBridge& bridge);
Component image_component(GtkBridge& bridge);
Component menu_component(GtkBridge& bridge);
Component path_component(GtkBridge& bridge);
Component resources_component(GtkBridge& bridge);
Component tray_component(GtkBridge& bridge);
Component webview_component(GtkBridge& bridge);
Component window_component(GtkBridge& bridge);

}  // namespace shell::detail
