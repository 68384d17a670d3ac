#pragma once
// What the desktop notification centre keeps between runs, per bundle identifier: the user's
// permission decision, the requests still waiting for their time, the requests whose time came but
// that no notification service has taken yet, and the notifications on screen with their user
// information (so that a click reaches the delegate whichever run posted them). One JSON file holds
// every bundle's entry; a file that cannot be read as such is treated as empty.
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "common/expected.hpp"
#include "korvo/notifications/centre.hpp"

namespace platform {

// A request that is due and waits for a notification service to take it.
struct UndeliveredRequest {
    NotificationRequest request;
    std::uint64_t presentation = 0;  // how the delegate (or the default) said to show it
    // Kept in memory only:
    std::uint64_t sequence = 0;  // tells replies apart
    bool in_flight = false;      // handed to the service, no reply yet
    bool deciding = false;       // the delegate has not said how to present it yet
};

struct BundleNotificationState {
    AuthorizationStatus authorization_status = authorization_not_determined;
    std::vector<NotificationRequest> pending;
    std::vector<UndeliveredRequest> undelivered;
    // The service's notification ids mean something only to the service that gave them: `shown_by`
    // names it (bus and connection), and `shown` is dropped when another service answers.
    std::string shown_by;
    std::map<std::uint32_t, DeliveredNotification> shown;
};

// One request, or one delivered notification with the service's id, as the file holds it. Reading
// throws nlohmann's own exceptions (or std::out_of_range, std::invalid_argument) on a wrong shape.
nlohmann::json request_to_json(const NotificationRequest& request);
NotificationRequest request_from_json(const nlohmann::json& in);
nlohmann::json delivered_to_json(std::uint32_t id, const DeliveredNotification& notification);
DeliveredNotification delivered_from_json(const nlohmann::json& in);

struct LoadedState {
    BundleNotificationState state;
    bool damaged = false;  // the file exists but could not be understood
};

// $XDG_STATE_HOME (or ~/.local/state) /notification-center/state.json
std::filesystem::path default_notification_state_file();

LoadedState load_notification_state(const std::filesystem::path& file, const std::string& bundle_identifier);

// Replaces this bundle's entry, keeping the others; when `start_over` is set (or the file is
// damaged) the file is rewritten holding this entry alone. Written to a temporary file, flushed and
// renamed over the old one, so a reader sees the old file or the new one, never a part; readers and
// writers take turns through a lock file beside it.
common::result<void> save_notification_state(const std::filesystem::path& file, const std::string& bundle_identifier,
                                             const BundleNotificationState& state, bool start_over = false);

// Sets this bundle's permission in the file and leaves everything else as it is (for when no centre
// runs for the bundle).
common::result<void> save_authorization_status(const std::filesystem::path& file, const std::string& bundle_identifier,
                                               AuthorizationStatus status);

}  // namespace platform
