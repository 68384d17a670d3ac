#pragma once
// Reading a command's named argument out of a page call's payload. Failures carry the whole text the
// page gets: "invalid args `{key}` for command `{command}`: {detail}".
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/expected.hpp"
#include "korvo/notifications/reminder.hpp"
#include "shell/bridge.hpp"

namespace korvo {

// "invalid args `{key}` for command `{command}`: {detail}"
std::string invalid_args_text(std::string_view command, std::string_view key, std::string_view detail);

// The JSON value under `key`, or the detail text saying why there is none: "command {} missing
// required key {}", or "command {} expected a value for key {} but the IPC call used a bytes payload".
// A null value is a value; only an absent key is missing.
common::result<const nlohmann::json*> argument_value(const shell::Payload& payload, std::string_view command,
                                                     std::string_view key);

// korvo_notify's "reminder".
common::result<notifications::Reminder> reminder_argument(const shell::Payload& payload);

// korvo_schedule_reminders's "reminders".
common::result<std::vector<notifications::Reminder>> reminders_argument(const shell::Payload& payload);

}  // namespace korvo
