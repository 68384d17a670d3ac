/*
 * Turns notification requests and responses into JSON text and back, for the trip over the session
 * bus. Writers build a JSON value with the converters declared in dbus.state.hpp and pass it
 * through dumped. Readers hand a small lambda to read_text, which turns every parse or shape
 * failure into an empty optional, so callers check the result and need no try block.
 */
#include <exception>
#include <stdexcept>

#include "dbus.state.hpp"
#include "korvo/notifications/dbus.service.hpp"

namespace platform {
namespace {

using nlohmann::json;

// The texts come from another process: invalid UTF-8 is replaced rather than refused.
std::string dumped(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

// The optional's type follows from what the reader returns. A reader may therefore throw on bad
// input; nlohmann's exceptions derive from std::exception and end up in the same catch.
template <class Read>
auto read_text(const std::string& text, Read read) -> std::optional<decltype(read(json()))> {
    json value = json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded()) return std::nullopt;
    try {
        return read(value);
    } catch (const std::exception&) {  // a wrong shape reads as nothing, as documented
        return std::nullopt;
    }
}

}  // namespace

std::string request_text(const NotificationRequest& request) { return dumped(request_to_json(request)); }

std::optional<NotificationRequest> request_from_text(const std::string& text) {
    return read_text(text, [](const json& value) { return request_from_json(value); });
}

std::string requests_text(const std::vector<NotificationRequest>& requests) {
    json list = json::array();
    for (const NotificationRequest& request : requests) list.push_back(request_to_json(request));
    return dumped(list);
}

std::optional<std::vector<NotificationRequest>> requests_from_text(const std::string& text) {
    return read_text(text, [](const json& value) {
        // Without this check a JSON null would pass as an empty list, since iterating it visits
        // nothing. One unreadable item refuses the whole list.
        if (!value.is_array()) throw std::invalid_argument("requests");
        std::vector<NotificationRequest> requests;
        for (const json& item : value) requests.push_back(request_from_json(item));
        return requests;
    });
}

std::string response_text(const NotificationResponse& response) {
    return dumped(
        json{{"notification", delivered_to_json(0, response.notification)}, {"action", response.action_identifier}});
}

std::optional<NotificationResponse> response_from_text(const std::string& text) {
    return read_text(text, [](const json& value) {
        return NotificationResponse{delivered_from_json(value.at("notification")),
                                    value.at("action").get<std::string>()};
    });
}

}  // namespace platform
