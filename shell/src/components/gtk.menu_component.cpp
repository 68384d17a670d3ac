// "menu": the application menu as the user sees it, read from the menu model.
#include <gtk/gtk.h>

#include "core_components_internal.hpp"

namespace shell::detail {
namespace {

nlohmann::json read_items(GMenuModel* model) {
    nlohmann::json items = nlohmann::json::array();
    const int count = g_menu_model_get_n_items(model);
    for (int i = 0; i < count; ++i) {
        gchar* label = nullptr;
        g_menu_model_get_item_attribute(model, i, G_MENU_ATTRIBUTE_LABEL, "s", &label);
        // Sections carry no label of their own: their items join this level.
        if (GMenuModel* section = g_menu_model_get_item_link(model, i, G_MENU_LINK_SECTION)) {
            for (auto& item : read_items(section)) items.push_back(std::move(item));
            g_object_unref(section);
            g_free(label);
            continue;
        }
        nlohmann::json item = {{"title", label ? label : ""}};
        if (GMenuModel* submenu = g_menu_model_get_item_link(model, i, G_MENU_LINK_SUBMENU)) {
            item["items"] = read_items(submenu);
            g_object_unref(submenu);
        }
        items.push_back(std::move(item));
        g_free(label);
    }
    return items;
}

}  // namespace

Component menu_component(BridgeRouter&) {
    Component c{"menu", {}};
    // The menu bar's entries with their items, titles as shown (mnemonic marks included).
    c.commands["items"] = [](Invocation&, Reply& reply) {
        GApplication* application = g_application_get_default();
        GMenuModel* menubar = application && GTK_IS_APPLICATION(application)
                                  ? gtk_application_get_menubar(GTK_APPLICATION(application))
                                  : nullptr;
        reply.resolve(menubar ? read_items(menubar) : nlohmann::json::array());
    };
    return c;
}

}  // namespace shell::detail
