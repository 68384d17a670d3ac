// "tray": the status icons the application has put up, looked up and taken down by id.
#include "core_components_internal.hpp"

namespace shell::detail {

Component tray_component(BridgeRouter& bridge) {
    Component c{"tray", {}};
    c.commands["get_by_id"] = [&bridge](Invocation& call, Reply& reply) {
        auto id = required_arg<std::string>(call, "id");
        if (!id) return reply.reject(id.error());
        reply.resolve(bridge.status_icons().contains(*id) ? nlohmann::json(*id) : nlohmann::json(nullptr));
    };
    c.commands["remove_by_id"] = [&bridge](Invocation& call, Reply& reply) {
        auto id = required_arg<std::string>(call, "id");
        if (!id) return reply.reject(id.error());
        if (bridge.status_icons().erase(*id) == 0) return reply.reject("status icon " + *id + " not found");
        reply.resolve(nullptr);
    };
    return c;
}

}  // namespace shell::detail
