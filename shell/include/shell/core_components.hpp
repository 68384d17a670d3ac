#pragma once
// The shell's nine core components and the commands each allows by default. Pages call them as
// "plugin:<component>|<command>"; this list is the data an application builds its rules from, and
// the same list the shell registers handlers for (every name here answers).
#include <string>
#include <vector>

namespace shell {

struct ComponentDefaults {
    std::string component;              // "window"
    std::vector<std::string> commands;  // "title", "label", ...
};

// In a fixed order: app, event, image, menu, path, resources, tray, webview, window.
const std::vector<ComponentDefaults>& core_component_defaults();

// Every default command of every core component as a page calls it ("plugin:window|title", ...).
std::vector<std::string> core_default_command_names();

}  // namespace shell
