// "menu": the application menu as the user sees it.
#include "component_backend.hpp"
#include "core_components_internal.hpp"

namespace shell::detail {
namespace {

nlohmann::json as_json(const std::vector<MenuEntry>& entries) {
    nlohmann::json items = nlohmann::json::array();
    for (const auto& entry : entries) {
        nlohmann::json item = {{"title", entry.title}};
        if (entry.submenu) item["items"] = as_json(entry.items);
        items.push_back(std::move(item));
    }
    return items;
}

}  // namespace

Component menu_component(BridgeRouter&) {
    Component c{"menu", {}};
    // The menu bar's entries with their items, titles as shown (mnemonic marks included).
    c.commands["items"] = [](Invocation&, Reply& reply) { reply.resolve(as_json(menu_bar_entries())); };
    return c;
}

}  // namespace shell::detail
