#pragma once
// What the desktop notification centre keeps between runs, per bundle identifier: the user's
// permission decision and the requests still waiting for their time. One JSON file holds every
// bundle's entry; a file that cannot be read as such is treated as empty.
#include <filesystem>
#include <string>
#include <vector>

#include "platform/notification_center.hpp"

namespace platform {

struct BundleNotificationState {
    AuthorizationStatus authorization_status = authorization_not_determined;
    std::vector<NotificationRequest> pending;
};

struct LoadedState {
    BundleNotificationState state;
    bool damaged = false;  // the file exists but could not be understood
};

// $XDG_STATE_HOME (or ~/.local/state) /notification-center/state.json
std::filesystem::path default_notification_state_file();

LoadedState load_notification_state(const std::filesystem::path& file, const std::string& bundle_identifier);

// Replaces this bundle's entry, keeping the others; when `start_over` is set (or the file is
// damaged) the file is rewritten holding this entry alone. Written to a temporary file and renamed.
common::result<void> save_notification_state(const std::filesystem::path& file, const std::string& bundle_identifier,
                                             const BundleNotificationState& state, bool start_over = false);

}  // namespace platform
