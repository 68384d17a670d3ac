// The standard menu bar: the application's menu, File, Edit, View, Window, Help, with their actions.
#include "components/component_backend.hpp"
#include "gtk.internal.hpp"

namespace shell::detail {
namespace {

// Builds the menu bar, registers the actions behind its items, and reads the bar back as a plain
// list of entries. Items and handlers meet through action names: an "app." handler gets the
// AppState as its data, a "win." handler the window itself. install_standard_menu has to run
// before windows are made, because gtk.window.cpp measures the bar it sets to size them;
// add_window_actions then gives a window its own actions. The toolkit_shortcuts table both binds
// keys and fills the shortcuts window, so the two stay in step.
AppState* app_of(gpointer data) { return static_cast<AppState*>(data); }

GtkWindow* active_window(AppState& app) { return gtk_application_get_active_window(app.application); }

void on_about(GSimpleAction*, GVariant*, gpointer data) {
    AppState& app = *app_of(data);
    const AppInfo& info = app.context.info;
    GtkWidget* dialog = gtk_about_dialog_new();
    gtk_about_dialog_set_program_name(GTK_ABOUT_DIALOG(dialog), info.name.c_str());
    gtk_about_dialog_set_version(GTK_ABOUT_DIALOG(dialog), info.version.c_str());
    if (!info.description.empty()) gtk_about_dialog_set_comments(GTK_ABOUT_DIALOG(dialog), info.description.c_str());
    if (!info.authors.empty()) {
        // GTK wants a list ended by a null pointer, so the whole authors text becomes one entry.
        // The dialog copies the list, which is why a local array is enough.
        const char* authors[] = {info.authors.c_str(), nullptr};
        gtk_about_dialog_set_authors(GTK_ABOUT_DIALOG(dialog), authors);
    }
    if (GtkWindow* parent = active_window(app)) gtk_window_set_transient_for(GTK_WINDOW(dialog), parent);
    // This function returns while the dialog is still open, so the response is what destroys it.
    g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
    gtk_widget_show(dialog);
}

// Hiding the application: every window goes to the taskbar; a reopen brings the main one back.
void on_hide(GSimpleAction*, GVariant*, gpointer data) {
    for (const auto& window : app_of(data)->native_windows()) gtk_window_iconify(window->window);
}

void on_quit(GSimpleAction*, GVariant*, gpointer data) { app_of(data)->terminate(); }

// The keys the toolkit takes before the page: the application's and the window manager's commands.
struct ToolkitShortcut {
    // Full action name with its "app." or "win." prefix, spelled the same way as in the menu
    // items.
    const char* action;
    // Text for the shortcuts window alone; the menu items have their own labels, such as "Quit"
    // followed by the application's name.
    const char* title;
    // Accelerator in GTK's syntax, where Primary stands for Ctrl on Linux desktops.
    const char* key;
};
// A row here binds a key and lists it, but registers no action. An action of the same name has to
// exist on the application or the window, or the key does nothing.
constexpr ToolkitShortcut toolkit_shortcuts[] = {
    {"app.quit", "Quit", "<Primary>q"},
    {"win.close", "Close window", "<Primary>w"},
    {"win.minimize", "Minimize", "<Primary>m"},
    {"win.toggle-fullscreen", "Toggle full screen", "F11"},
    {"app.shortcuts", "Keyboard shortcuts", "<Primary>question"},
};

std::string escape_markup(const char* text) {
    // The -1 says that the text ends at its null byte. Keys need escaping as much as titles do:
    // the angle brackets around a modifier would otherwise be read as a tag.
    gchar* escaped = g_markup_escape_text(text, -1);
    std::string copy = escaped;
    g_free(escaped);
    return copy;
}

// Adds one row of builder XML. The text in ui must end inside an open GtkShortcutsGroup, and keys
// may hold several accelerators separated by spaces.
void add_shortcut(std::string& ui, const std::string& keys, const char* title) {
    ui.append("<child><object class=\"GtkShortcutsShortcut\"><property name=\"visible\">1</property>")
        .append("<property name=\"accelerator\">")
        .append(escape_markup(keys.c_str()))
        .append("</property><property name=\"title\">")
        .append(escape_markup(title))
        .append("</property></object></child>");
}

// Help's Keyboard Shortcuts window, made from the same tables that bind the keys.
void on_shortcuts(GSimpleAction*, GVariant*, gpointer data) {
    AppState& app = *app_of(data);
    // The text stops inside the open "Page" group, so the rows added next land in it. The appends
    // further down close that group and open the "Application" one.
    std::string ui =
        "<interface><object class=\"GtkShortcutsWindow\" id=\"shortcuts\"><property name=\"modal\">1</property>"
        "<child><object class=\"GtkShortcutsSection\"><property name=\"visible\">1</property>"
        "<property name=\"section-name\">shortcuts</property>"
        "<child><object class=\"GtkShortcutsGroup\"><property name=\"visible\">1</property>"
        "<property name=\"title\">Page</property>";
    for (const auto& command : page_first_commands) {
        std::string keys;
        // Unused key slots are null and skipped. Two keys "F3" and "F5" would be joined as "F3
        // F5", which the shortcuts window shows as alternatives.
        for (const char* key : command.keys) {
            if (key) keys.append(keys.empty() ? "" : " ").append(key);
        }
        std::string title = command.label;
        // The ellipsis is cut by its length in bytes, which is three in UTF-8: a label "Find…" has
        // 7 bytes, is resized to 4 and leaves "Find".
        if (title.ends_with("…")) title.resize(title.size() - std::string_view("…").size());
        add_shortcut(ui, keys, title.c_str());
    }
    ui.append("</object></child><child><object class=\"GtkShortcutsGroup\"><property name=\"visible\">1</property>")
        .append("<property name=\"title\">Application</property>");
    for (const auto& shortcut : toolkit_shortcuts) add_shortcut(ui, shortcut.key, shortcut.title);
    ui.append("</object></child></object></child></object></interface>");
    // GTK ends the program on XML it cannot parse here, so the tags must balance and texts from
    // the tables must have gone through escape_markup.
    GtkBuilder* builder = gtk_builder_new_from_string(ui.c_str(), gssize(ui.size()));
    GtkWidget* window = GTK_WIDGET(gtk_builder_get_object(builder, "shortcuts"));
    if (GtkWindow* parent = active_window(app)) gtk_window_set_transient_for(GTK_WINDOW(window), parent);
    gtk_widget_show(window);
    // GTK keeps its own reference to a toplevel window, so the window outlives the builder.
    g_object_unref(builder);
}

// Runs an editing command in the active window's page. Nothing happens when no window is active,
// when find_window does not know it, or when its view pointer is null, as it is after the destroy
// handler in gtk.window.cpp has run.
void edit(AppState& app, const char* command) {
    GtkWindow* window = active_window(app);
    auto state = window ? app.find_window(window) : nullptr;
    if (state && state->webview && state->webview->view) {
        webkit_web_view_execute_editing_command(state->webview->view, command);
    }
}

void on_undo(GSimpleAction*, GVariant*, gpointer data) { edit(*app_of(data), WEBKIT_EDITING_COMMAND_UNDO); }
void on_redo(GSimpleAction*, GVariant*, gpointer data) { edit(*app_of(data), WEBKIT_EDITING_COMMAND_REDO); }
void on_cut(GSimpleAction*, GVariant*, gpointer data) { edit(*app_of(data), WEBKIT_EDITING_COMMAND_CUT); }
void on_copy(GSimpleAction*, GVariant*, gpointer data) { edit(*app_of(data), WEBKIT_EDITING_COMMAND_COPY); }
void on_paste(GSimpleAction*, GVariant*, gpointer data) { edit(*app_of(data), WEBKIT_EDITING_COMMAND_PASTE); }
void on_select_all(GSimpleAction*, GVariant*, gpointer data) { edit(*app_of(data), WEBKIT_EDITING_COMMAND_SELECT_ALL); }

// Takes the same way as the window manager's close button, so the delete-event handler in
// gtk.window.cpp can still refuse.
void on_close_window(GSimpleAction*, GVariant*, gpointer window) { gtk_window_close(GTK_WINDOW(window)); }
void on_minimize(GSimpleAction*, GVariant*, gpointer window) { gtk_window_iconify(GTK_WINDOW(window)); }

void on_maximize(GSimpleAction*, GVariant*, gpointer window) {
    if (gtk_window_is_maximized(GTK_WINDOW(window)))
        gtk_window_unmaximize(GTK_WINDOW(window));
    else
        gtk_window_maximize(GTK_WINDOW(window));
}

void on_toggle_fullscreen(GSimpleAction*, GVariant*, gpointer window) {
    // The state comes from the GDK window, so full screen entered by other means counts too.
    // Before the widget is realized there is no GDK window; that counts as not full screen, and
    // the action asks for it.
    GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window));
    bool fullscreen = native && (gdk_window_get_state(native) & GDK_WINDOW_STATE_FULLSCREEN);
    if (fullscreen)
        gtk_window_unfullscreen(GTK_WINDOW(window));
    else
        gtk_window_fullscreen(GTK_WINDOW(window));
}

void append(GMenu* section, const char* label, const char* action) { g_menu_append(section, label, action); }

// The item names the command's first key. The toolkit makes it an accelerator too, but the window hands
// these keys to the page before any accelerator can act (gtk.window_commands.cpp).
void append_page_first(GMenu* section, const char* action) {
    const PageFirstCommand& command = page_first_command(action);
    // The bare command name gets its prefix here: "print" becomes "win.print", so the action is
    // looked up on the window.
    GMenuItem* item = g_menu_item_new(command.label, ("win." + std::string(action)).c_str());
    g_menu_item_set_attribute(item, "accel", "s", command.keys[0]);
    g_menu_append_item(section, item);
    g_object_unref(item);
}

// Takes over the caller's references: each section is released once the menu holds it, so a caller
// must not unref it again.
GMenu* menu_of_sections(std::initializer_list<GMenu*> sections) {
    GMenu* menu = g_menu_new();
    for (GMenu* section : sections) {
        // With a null label GTK sets sections apart by a separator alone, and entries_of can drop
        // the section level without losing a title.
        g_menu_append_section(menu, nullptr, G_MENU_MODEL(section));
        g_object_unref(section);
    }
    return menu;
}

// Takes over the reference to menu in the same way, while bar stays the caller's.
void add_submenu(GMenu* bar, const std::string& title, GMenu* menu) {
    g_menu_append_submenu(bar, title.c_str(), G_MENU_MODEL(menu));
    g_object_unref(menu);
}

// Flattens one menu level and goes down into submenus by recursion. The File menu has two sections
// of one item each, so its list has two entries: the print command, then "Close Window".
std::vector<MenuEntry> entries_of(GMenuModel* model) {
    std::vector<MenuEntry> entries;
    const int count = g_menu_model_get_n_items(model);
    for (int i = 0; i < count; ++i) {
        // Sections carry no label of their own: their items join this level.
        if (GMenuModel* section = g_menu_model_get_item_link(model, i, G_MENU_LINK_SECTION)) {
            for (auto& entry : entries_of(section)) entries.push_back(std::move(entry));
            // The link came with a new reference, which has to be released on this path too,
            // before the continue.
            g_object_unref(section);
            continue;
        }
        MenuEntry entry;
        gchar* label = nullptr;
        // The "s" format yields a copy that must be freed. An item without a string label is still
        // listed, just without a title from here.
        if (g_menu_model_get_item_attribute(model, i, G_MENU_ATTRIBUTE_LABEL, "s", &label)) {
            entry.title = label;
            g_free(label);
        }
        if (GMenuModel* submenu = g_menu_model_get_item_link(model, i, G_MENU_LINK_SUBMENU)) {
            entry.submenu = true;
            entry.items = entries_of(submenu);
            g_object_unref(submenu);
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

}  // namespace

// Works from GLib's default application, so it needs no AppState. The list is empty when there is
// no such application, when it is not a GtkApplication, or when no bar has been set.
std::vector<MenuEntry> menu_bar_entries() {
    GApplication* application = g_application_get_default();
    GMenuModel* menubar = application && GTK_IS_APPLICATION(application)
                              ? gtk_application_get_menubar(GTK_APPLICATION(application))
                              : nullptr;
    return menubar ? entries_of(menubar) : std::vector<MenuEntry>();
}

void install_standard_menu(AppState& app) {
    static const GActionEntry app_actions[] = {
        {"about", on_about, nullptr, nullptr, nullptr, {}},
        {"shortcuts", on_shortcuts, nullptr, nullptr, nullptr, {}},
        {"hide", on_hide, nullptr, nullptr, nullptr, {}},
        {"quit", on_quit, nullptr, nullptr, nullptr, {}},
        {"undo", on_undo, nullptr, nullptr, nullptr, {}},
        {"redo", on_redo, nullptr, nullptr, nullptr, {}},
        {"cut", on_cut, nullptr, nullptr, nullptr, {}},
        {"copy", on_copy, nullptr, nullptr, nullptr, {}},
        {"paste", on_paste, nullptr, nullptr, nullptr, {}},
        {"select-all", on_select_all, nullptr, nullptr, nullptr, {}},
    };
    GActionMap* map = G_ACTION_MAP(app.application);
    // Each handler keeps &app as its data, so the AppState must stay at this address for as long
    // as the actions can run.
    g_action_map_add_action_entries(map, app_actions, G_N_ELEMENTS(app_actions), &app);

    // The "win." actions need not exist yet: GTK looks for them on the focused window when the key
    // is pressed.
    for (const auto& shortcut : toolkit_shortcuts) {
        const char* keys[] = {shortcut.key, nullptr};
        gtk_application_set_accels_for_action(app.application, shortcut.action, keys);
    }
    // The Edit items carry no accelerators: the web view handles its own editing keys, so the page still
    // sees them as key events. Reload, Find and Print have theirs routed through the page first
    // (gtk.window_commands.cpp).

    // What the system fills or acts on elsewhere (Services, Hide Others) has nothing to do here and is
    // left out rather than shown empty or dead.
    GMenu* about = g_menu_new();
    append(about, ("About " + app.context.info.name).c_str(), "app.about");
    GMenu* hiding = g_menu_new();
    append(hiding, ("Hide " + app.context.info.name).c_str(), "app.hide");
    GMenu* quitting = g_menu_new();
    append(quitting, ("Quit " + app.context.info.name).c_str(), "app.quit");

    GMenu* printing = g_menu_new();
    append_page_first(printing, "print");
    GMenu* file = g_menu_new();
    append(file, "Close Window", "win.close");

    GMenu* history = g_menu_new();
    append(history, "Undo", "app.undo");
    append(history, "Redo", "app.redo");
    GMenu* clipboard = g_menu_new();
    append(clipboard, "Cut", "app.cut");
    append(clipboard, "Copy", "app.copy");
    append(clipboard, "Paste", "app.paste");
    append(clipboard, "Select All", "app.select-all");

    GMenu* page = g_menu_new();
    append_page_first(page, "reload");
    append_page_first(page, "find");
    GMenu* view = g_menu_new();
    append(view, "Toggle Full Screen", "win.toggle-fullscreen");

    GMenu* sizing = g_menu_new();
    append(sizing, "Minimize", "win.minimize");
    append(sizing, "Maximize", "win.maximize");
    GMenu* closing = g_menu_new();
    append(closing, "Close Window", "win.close");

    GMenu* help = g_menu_new();
    append(help, "Keyboard Shortcuts", "app.shortcuts");

    GMenu* bar = g_menu_new();
    // References pass from the sections to menu_of_sections and from there to add_submenu, which
    // leaves only bar to release at the end. The order of these calls is the order on the bar.
    add_submenu(bar, app.context.info.name, menu_of_sections({about, hiding, quitting}));
    add_submenu(bar, "File", menu_of_sections({printing, file}));
    add_submenu(bar, "Edit", menu_of_sections({history, clipboard}));
    add_submenu(bar, "View", menu_of_sections({page, view}));
    add_submenu(bar, "Window", menu_of_sections({sizing, closing}));
    add_submenu(bar, "Help", menu_of_sections({help}));
    gtk_application_set_menubar(app.application, G_MENU_MODEL(bar));
    g_object_unref(bar);
}

void add_window_actions(AppState&, GtkApplicationWindow* window) {
    // The nulls leave out parameter type, state and change handler, so these are plain commands.
    static const GActionEntry window_actions[] = {
        {"close", on_close_window, nullptr, nullptr, nullptr, {}},
        {"minimize", on_minimize, nullptr, nullptr, nullptr, {}},
        {"maximize", on_maximize, nullptr, nullptr, nullptr, {}},
        {"toggle-fullscreen", on_toggle_fullscreen, nullptr, nullptr, nullptr, {}},
    };
    // The window is the handlers' data and also holds the actions, so no AppState lookup is needed
    // to reach it.
    g_action_map_add_action_entries(G_ACTION_MAP(window), window_actions, G_N_ELEMENTS(window_actions), window);
}

}  // namespace shell::detail
