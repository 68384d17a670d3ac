#pragma once
// The window behind the app's notification settings address: the app's name and icon and one switch,
// "Allow notifications", which changes the permission both ways.
#include <string>

namespace korvo::notification_center {

// Shows the window for the app the address names and runs until it is closed. Returns the exit
// status: 0, or 2 when the address is not a notification settings address.
int run_settings_window(const std::string& address);

// The window's title for an app, for whoever needs to find it on screen.
std::string settings_window_title(const std::string& app_name);

}  // namespace korvo::notification_center
