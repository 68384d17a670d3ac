// "resources": releasing what the shell holds for a page (images, ...).
#include "core_components_internal.hpp"

namespace shell::detail {

Component resources_component(BridgeRouter& bridge) {
    Component c{"resources", {}};
    c.commands["close"] = [&bridge](Invocation& call, Reply& reply) {
        auto rid = required_arg<std::uint64_t>(call, "rid");
        if (!rid) return reply.reject(rid.error());
        if (!bridge.close_resource(call.origin, *rid))
            return reply.reject("resource " + std::to_string(*rid) + " not found");
        reply.resolve(nullptr);
    };
    return c;
}

}  // namespace shell::detail
