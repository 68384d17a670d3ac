/*
 * Turns a page call's payload into typed reminders in two stages: argument_value finds the JSON
 * under the key, then a decoder from the notifications code converts it. decode_argument joins the
 * stages and puts a failure of either into the same wording, so the page learns the command and
 * key each time.
 */
#include "korvo/argument_decoding.hpp"

#include <variant>

namespace korvo {
namespace {

// Decodes the value under `key` with `decode`, wrapping any failure for the page.
template <class Decode>
auto decode_argument(const shell::Payload& payload, std::string_view command, std::string_view key, Decode decode)
    -> decltype(decode(std::declval<const nlohmann::json&>())) {
    auto value = argument_value(payload, command, key);
    // For korvo_notify called with `{}` the page reads: "invalid args `reminder` for command
    // `korvo_notify`: command korvo_notify missing required key reminder".
    if (!value) return common::fail(invalid_args_text(command, key, value.error().text));
    auto decoded = decode(**value);
    if (!decoded) return common::fail(invalid_args_text(command, key, decoded.error().text));
    return decoded;
}

}  // namespace

std::string invalid_args_text(std::string_view command, std::string_view key, std::string_view detail) {
    std::string text = "invalid args `";
    text.append(key).append("` for command `").append(command).append("`: ").append(detail);
    return text;
}

common::result<const nlohmann::json*> argument_value(const shell::Payload& payload, std::string_view command,
                                                     std::string_view key) {
    // The result points into `payload` itself, so it must not outlive it or survive a change to
    // it.
    const auto* json = std::get_if<nlohmann::json>(&payload);
    if (!json) {
        return common::fail("command " + std::string(command) + " expected a value for key " + std::string(key) +
                            " but the IPC call used a bytes payload");
    }
    if (json->is_object()) {
        if (const auto found = json->find(key); found != json->end()) return &*found;
    }
    // JSON that is not an object, such as an array or a bare null, also ends here and is reported
    // as a missing key.
    return common::fail("command " + std::string(command) + " missing required key " + std::string(key));
}

common::result<notifications::Reminder> reminder_argument(const shell::Payload& payload) {
    return decode_argument(payload, "korvo_notify", "reminder", notifications::decode_reminder);
}

common::result<std::vector<notifications::Reminder>> reminders_argument(const shell::Payload& payload) {
    return decode_argument(payload, "korvo_schedule_reminders", "reminders", notifications::decode_reminders);
}

}  // namespace korvo
