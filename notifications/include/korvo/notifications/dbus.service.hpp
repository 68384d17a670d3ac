#pragma once
// The notification centre as a per-user service: the program korvo-notification-center, shipped in the
// bundle's Contents/MacOS, runs the centre in a process of its own (started with --service) and owns
// the bundle's centre name on the session bus. The app reaches it through a NotificationCenter that
// forwards every call over the bus, starting the service from the app's bundle when the name has no
// owner; the app's delegate is offered back to the service on an object of the app's own connection.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "korvo/notifications/centre.hpp"

namespace platform {

// The program's name inside Contents/MacOS, and the argument that starts it as the service.
inline constexpr const char* notification_service_program = "korvo-notification-center";
inline constexpr const char* notification_service_argument = "--service";

// Offered by the service on notification_center_object_path, beside the settings interface.
inline constexpr const char* notification_service_interface = "org.korvo.NotificationCenter.Service";
inline constexpr const char* notification_service_introspection =
    "<node><interface name='org.korvo.NotificationCenter.Service'>"
    "<method name='RequestAuthorization'><arg type='t' name='options' direction='in'/>"
    "<arg type='b' name='granted' direction='out'/></method>"
    "<method name='GetNotificationSettings'><arg type='x' name='status' direction='out'/></method>"
    "<method name='AddRequest'><arg type='s' name='request' direction='in'/></method>"
    "<method name='RemoveAllPendingRequests'/>"
    "<method name='PendingRequests'><arg type='s' name='requests' direction='out'/></method>"
    "<method name='AttachDelegate'/>"
    "</interface></node>";

// Offered by the app on its own connection once it has a delegate; the service calls it with the user's
// responses. How a notification shows is the service's own decision (full_presentation), never asked of
// the app.
inline constexpr const char* notification_delegate_object_path = "/org/korvo/NotificationCenter/Delegate";
inline constexpr const char* notification_delegate_interface = "org.korvo.NotificationCenter.Delegate";
inline constexpr const char* notification_delegate_introspection =
    "<node><interface name='org.korvo.NotificationCenter.Delegate'>"
    "<method name='DidReceive'><arg type='s' name='response' direction='in'/></method>"
    "</interface></node>";

// The texts the two sides exchange (JSON). A text of the wrong shape reads as nothing.
std::string request_text(const NotificationRequest& request);
std::optional<NotificationRequest> request_from_text(const std::string& text);
std::string requests_text(const std::vector<NotificationRequest>& requests);
std::optional<std::vector<NotificationRequest>> requests_from_text(const std::string& text);
std::string response_text(const NotificationResponse& response);
std::optional<NotificationResponse> response_from_text(const std::string& text);

struct NotificationServiceClientOptions {
    std::string bundle_identifier;
    std::filesystem::path program;  // started with notification_service_argument when needed
};

// The centre of the bundle, reached over the session bus. Calls go out in the order they were made;
// one that finds no service waits until the started service has taken the name, and is dropped
// unanswered when none appears.
std::shared_ptr<NotificationCenter> start_notification_service_client(NotificationServiceClientOptions options);

}  // namespace platform
