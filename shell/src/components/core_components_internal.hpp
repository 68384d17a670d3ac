#pragma once
// One factory per core component; each component's commands are those of core_component_defaults().
// They work on the bridge's engine-neutral half: windows and web views through their handles, the
// rest through component_backend.hpp.
#include "../bridge_router.hpp"
#include "component_args.hpp"

namespace shell::detail {

Component app_component(BridgeRouter& bridge);
Component event_component(BridgeRouter& bridge);
Component image_component(BridgeRouter& bridge);
Component menu_component(BridgeRouter& bridge);
Component path_component(BridgeRouter& bridge);
Component resources_component(BridgeRouter& bridge);
Component tray_component(BridgeRouter& bridge);
Component webview_component(BridgeRouter& bridge);
Component window_component(BridgeRouter& bridge);

// The shell's nine core components, working on `bridge` (which outlives them).
std::vector<Component> core_components(BridgeRouter& bridge);

}  // namespace shell::detail
