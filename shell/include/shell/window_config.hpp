#pragma once
// A window entry: everything needed to make one window and its web view. Defaults are the shell's
// own; an application overrides what it needs.
#include <optional>
#include <string>

#include "common/expected.hpp"

namespace shell {

enum class TitleBarStyle { visible, transparent, overlay };
enum class Theme { light, dark };
// How a web view treats its page while the window is hidden or covered.
enum class BackgroundThrottling { suspend = 0, throttle = 1, disabled = 2 };

struct Size {
    double width = 0;
    double height = 0;
};

struct Position {
    double x = 0;
    double y = 0;
};

// Where the web view's content comes from: a page of the shell's own asset table, or an external address.
struct ContentAddress {
    enum class Kind { app, external } kind = Kind::app;
    std::string address = "index.html";
};

struct WindowConfig {
    std::string label = "main";
    bool create_at_startup = true;
    ContentAddress content;
    std::string title = "Application";
    Size size{800, 600};
    std::optional<Size> min_size;
    std::optional<Size> max_size;
    std::optional<Position> position;
    bool center = false;
    bool resizable = true;
    bool maximizable = true;
    bool minimizable = true;
    bool closable = true;
    bool fullscreen = false;
    bool maximized = false;
    bool visible = true;
    bool focus = true;
    bool focusable = true;
    bool decorations = true;
    TitleBarStyle title_bar_style = TitleBarStyle::visible;
    bool hidden_title = false;
    bool transparent = false;
    bool shadow = true;
    bool always_on_top = false;
    bool always_on_bottom = false;
    bool visible_on_all_workspaces = false;
    bool content_protected = false;
    bool accept_first_mouse = false;
    std::optional<Theme> theme;
    std::optional<std::string> background_color;
    std::optional<std::string> user_agent;
    bool zoom_hotkeys_enabled = false;
    bool incognito = false;
    bool javascript_disabled = false;
    bool allow_link_preview = true;
    std::optional<bool> devtools;
    bool drag_drop_enabled = true;  // native drag-and-drop interception
    std::optional<BackgroundThrottling> background_throttling;
    std::optional<std::string> proxy_url;
    std::optional<std::string> data_directory;
    std::optional<std::string> data_store_identifier;
    std::optional<std::string> parent;
    std::optional<std::string> tabbing_identifier;
};

// Some settings have no effect in this shell (the desktop decides, or nothing here implements them).
// An entry that sets one away from its default is refused with a text naming it, rather than shown
// as if it had been honoured.
common::result<void> refuse_unsupported_settings(const WindowConfig& config);

}  // namespace shell
