// Any byte string as a page call's payload for the two commands with an argument. Input starting with
// "B" is a bytes payload; anything else is parsed as JSON and offered three ways: as the whole
// argument object, as the value of "reminder" and as the value of "reminders". Whatever happens, the
// outcome is a record or a failure text for the page, and a decoded record survives its round trip.
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "korvo/argument_decoding.hpp"
#include "common/json_wording.hpp"
#include "korvo/notifications/reminder.hpp"

namespace {

void require(bool holds) {
    if (!holds) std::abort();
}

void check_failure_text(const std::string& text, std::string_view key, std::string_view command) {
    const std::string prefix = "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: ";
    require(text.starts_with(prefix) && text.size() > prefix.size());
    // The text goes to the page as a JSON string, so it must serialise.
    (void)nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
}

void decode_both(const shell::Payload& payload) {
    if (auto reminder = korvo::reminder_argument(payload)) {
        auto again = korvo::notifications::decode_reminder(korvo::notifications::to_json(*reminder));
        require(again.has_value() && (*again == *reminder || reminder->fireAt != reminder->fireAt));
    } else {
        check_failure_text(reminder.error().text, "reminder", "korvo_notify");
    }
    if (auto reminders = korvo::reminders_argument(payload); !reminders) {
        check_failure_text(reminders.error().text, "reminders", "korvo_schedule_reminders");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 0 && data[0] == 'B') {
        decode_both(shell::Payload(std::vector<std::uint8_t>(data + 1, data + size)));
        return 0;
    }
    // Parsed once per use and moved, never copied: copying a JSON value recurses into it, and deep
    // nesting is part of what is fed here.
    const auto parse = [&] { return nlohmann::json::parse(data, data + size, nullptr, false); };
    auto value = parse();
    if (value.is_discarded()) return 0;
    (void)common::describe_unexpected(value);
    decode_both(shell::Payload(std::move(value)));
    nlohmann::json wrapped = nlohmann::json::object();
    wrapped["reminder"] = parse();
    wrapped["reminders"] = parse();
    decode_both(shell::Payload(std::move(wrapped)));
    return 0;
}
