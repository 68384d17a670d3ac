// "app": who the application is.
#include "core_components_internal.hpp"

namespace shell::detail {

// Each command reads app_info() when it is called, so set_app_info() may run after this. The
// captured reference means the bridge must outlive the component.
Component app_component(BridgeRouter& bridge) {
    Component c{"app", {}};
    c.commands["name"] = [&bridge](Invocation&, Reply& reply) { reply.resolve(bridge.app_info().name); };
    c.commands["version"] = [&bridge](Invocation&, Reply& reply) { reply.resolve(bridge.app_info().version); };
    c.commands["identifier"] = [&bridge](Invocation&, Reply& reply) { reply.resolve(bridge.app_info().identifier); };
    return c;
}

}  // namespace shell::detail
