#pragma once
// A notification as the centre hands it back, the user's response to it, and the delegate that
// decides foreground presentation and receives the responses.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace platform {

// A button a notification offers besides the click on it; a press comes back as a response carrying
// `identifier`.
struct NotificationAction {
    std::string identifier;
    std::string title;
    friend bool operator==(const NotificationAction&, const NotificationAction&) = default;
};

// What the centre hands the delegate about a notification.
struct DeliveredNotification {
    std::string request_identifier;
    std::string title;
    std::string body;
    std::optional<nlohmann::json> user_info;  // exactly as posted
    std::vector<NotificationAction> actions;  // exactly as posted
};

// The user's response to a notification; a plain click carries default_action_identifier.
inline constexpr const char* default_action_identifier = "default";
struct NotificationResponse {
    DeliveredNotification notification;
    std::string action_identifier;
};

// Presentation options a delegate may give for a notification arriving while the app is in front.
inline constexpr std::uint64_t presentation_badge = 1;
inline constexpr std::uint64_t presentation_sound = 2;
inline constexpr std::uint64_t presentation_list = 8;
inline constexpr std::uint64_t presentation_banner = 16;
// Banner, list and sound, no badge: how a notification shows while the app is in front, and how it
// shows when no delegate decides.
inline constexpr std::uint64_t full_presentation = presentation_banner | presentation_list | presentation_sound;
static_assert(full_presentation == 26);

using PresentationCompletion = std::function<void(std::uint64_t options)>;
using ResponseCompletion = std::function<void()>;

// What the centre asks of the application: how a notification that arrives while the app is in front
// shows (no function: full_presentation), and what a response to one does (no function: nothing).
// Either may be called on any thread; each completion is called at most once.
struct NotificationDelegate {
    std::function<void(const DeliveredNotification& notification, PresentationCompletion completion)> will_present;
    std::function<void(const NotificationResponse& response, ResponseCompletion completion)> did_receive;
};

}  // namespace platform
