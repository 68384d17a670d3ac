#pragma once
// One factory per core component; each component's commands are those of core_component_defaults().
// These work on the bridge's engine-neutral half; those that need the engine's web views are in
// wkg.core_components.hpp.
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

}  // namespace shell::detail
