// "event": page listeners and events between pages. A listener belongs to the calling document and
// web view; the page names the callback it registered with the bridge global's registerCallback().
#include <algorithm>
#include <cctype>

#include "core_components_internal.hpp"

namespace shell::detail {
namespace {

// Reads and checks the `event` argument for all four commands, so they accept the same names.
// `page:ready/1` passes; an empty name or one with a space or a dot is refused.
common::result<std::string> event_name(const Invocation& call) {
    auto name = required_arg<std::string>(call, "event");
    if (!name) return name;
    // std::all_of is true for an empty range, hence the separate test. The unsigned char parameter
    // matters because std::isalnum is undefined for negative values.
    const bool valid = !name->empty() && std::all_of(name->begin(), name->end(), [](unsigned char c) {
        return std::isalnum(c) || c == '-' || c == '/' || c == ':' || c == '_';
    });
    if (!valid)
        return common::fail(invalid_args(
            "event", call, "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`."));
    return name;
}

}  // namespace

Component event_component(BridgeRouter& bridge) {
    Component c{"event", {}};
    c.commands["listen"] = [&bridge](Invocation& call, Reply& reply) {
        auto event = event_name(call);
        if (!event) return reply.reject(event.error());
        auto handler = required_arg<std::uint64_t>(call, "handler");
        if (!handler) return reply.reject(handler.error());
        // The label and document id come from the call's origin, not from its arguments, and let
        // the bridge drop the listener when its page goes. The page keeps the returned id to pass
        // as `eventId` to `unlisten`.
        reply.resolve(bridge.add_listener({*event, call.origin.webview_label, call.origin.document_id, *handler}));
    };
    c.commands["unlisten"] = [&bridge](Invocation& call, Reply& reply) {
        auto event = event_name(call);
        if (!event) return reply.reject(event.error());
        auto id = required_arg<std::uint64_t>(call, "eventId");
        if (!id) return reply.reject(id.error());
        // The result is ignored on purpose of the protocol: an id already removed, or one
        // registered for another event, still resolves with null.
        bridge.remove_listener(*event, *id);
        reply.resolve(nullptr);
    };
    c.commands["emit"] = [&bridge](Invocation& call, Reply& reply) {
        auto event = event_name(call);
        if (!event) return reply.reject(event.error());
        auto payload = optional_arg<nlohmann::json>(call, "payload");
        if (!payload) return reply.reject(payload.error());
        // A missing payload and an explicit null both go out as null.
        bridge.emit(*event, payload->value_or(nullptr));
        reply.resolve(nullptr);
    };
    c.commands["emit_to"] = [&bridge](Invocation& call, Reply& reply) {
        auto target = required_arg<std::string>(call, "target");
        if (!target) return reply.reject(target.error());
        auto event = event_name(call);
        if (!event) return reply.reject(event.error());
        auto payload = optional_arg<nlohmann::json>(call, "payload");
        if (!payload) return reply.reject(payload.error());
        // The pointer refers to this lambda's local string, so it is valid only until the command
        // returns.
        bridge.emit(*event, payload->value_or(nullptr), &*target);
        reply.resolve(nullptr);
    };
    return c;
}

}  // namespace shell::detail
