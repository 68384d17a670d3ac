// "webview": facts about the calling web view and the others.
#include "core_components_internal.hpp"

namespace shell::detail {

Component webview_component(BridgeRouter& bridge) {
    Component c{"webview", {}};
    c.commands["label"] = [](Invocation& call, Reply& reply) { reply.resolve(call.origin.webview_label); };
    // The top-level document's address (a sub-frame's caller gets its page's address, not its own).
    c.commands["url"] = [&bridge](Invocation& call, Reply& reply) {
        auto view = bridge.find_webview(call.origin.webview_label);
        if (!view) return reply.reject("web view " + call.origin.webview_label + " not found");
        answer(reply, view->url());
    };
    c.commands["get_all"] = [&bridge](Invocation&, Reply& reply) {
        nlohmann::json all = nlohmann::json::array();
        for (const auto& view : bridge.routed_views())
            all.push_back({{"label", view.webview_label}, {"windowLabel", view.window_label}});
        reply.resolve(all);
    };
    return c;
}

}  // namespace shell::detail
