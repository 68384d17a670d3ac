#pragma once
// The record the web app passes to the posting commands, and its decoding from the page's JSON.
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/expected.hpp"

namespace korvo::notifications {

struct Reminder {
    std::string id;
    std::string title;
    std::string body;                 // "" when the page leaves it out
    double fireAt = 0;                // milliseconds since 1970-01-01 00:00:00 UTC, may carry a fraction
    std::optional<std::string> href;  // the link a click opens; absent when missing or null

    friend bool operator==(const Reminder&, const Reminder&) = default;
};

// One reminder, from an object {"id", "title", "body"?, "fireAt", "href"?} (other keys ignored) or an
// array [id, title, body, fireAt, href?]. Fails with the JSON reader's text: "missing field `id`",
// "invalid type: integer `5`, expected a string", "invalid length 3, expected struct Reminder with 5
// elements", ...
common::result<Reminder> decode_reminder(const nlohmann::json& value);

// A JSON array of reminders, all or nothing: the first element that fails decides the failure.
// Anything but an array fails with "invalid type: {found}, expected a sequence".
common::result<std::vector<Reminder>> decode_reminders(const nlohmann::json& value);

// The object form, with "href" only when present.
nlohmann::json to_json(const Reminder& reminder);

}  // namespace korvo::notifications
