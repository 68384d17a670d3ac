/*
 * Turns JSON into Reminder records and back. decode_reminder chooses by shape: decode_object looks
 * values up by key, decode_array by position, and both walk the same field table and pass each
 * value to read_field, so the type rules are the same in either form. The first failure ends the
 * decoding, for a whole list too, so the caller gets complete records or an error.
 */
#include "korvo/notifications/reminder.hpp"

#include <array>
#include <string_view>

#include "common/json_wording.hpp"

namespace korvo::notifications {
namespace {

constexpr std::string_view record_name = "struct Reminder";
constexpr std::string_view array_form_expected = "struct Reminder with 5 elements";

enum class Field { id, title, body, fire_at, href };

struct FieldInfo {
    Field field;
    std::string_view key;
};

// Declaration order: the array form's order, and the order in which missing keys are named.
constexpr std::array<FieldInfo, 5> fields{{
    {Field::id, "id"},
    {Field::title, "title"},
    {Field::body, "body"},
    {Field::fire_at, "fireAt"},
    {Field::href, "href"},
}};

common::result<std::string> text_value(const nlohmann::json& value) {
    if (!value.is_string()) return common::fail(common::invalid_type(value, "a string"));
    return value.get<std::string>();
}

// Reads one field's value into the record; the failure names what was found.
common::result<void> read_field(Field field, const nlohmann::json& value, Reminder& into) {
    switch (field) {
        case Field::id:
        case Field::title:
        case Field::body: {
            auto text = text_value(value);
            if (!text) return common::fail(std::move(text).error());
            (field == Field::id ? into.id : field == Field::title ? into.title : into.body) = std::move(*text);
            return {};
        }
        case Field::fire_at:
            // Integers pass as well and are converted: 5 is stored as 5.0.
            if (!value.is_number()) return common::fail(common::invalid_type(value, "f64"));
            into.fireAt = value.get<double>();
            return {};
        case Field::href:
            // Null counts as no link; for the other fields it is a wrong type.
            if (value.is_null()) {
                into.href.reset();
                return {};
            }
            if (auto text = text_value(value)) {
                into.href = std::move(*text);
                return {};
            } else {
                return common::fail(std::move(text).error());
            }
    }
    return {};
}

common::result<Reminder> decode_object(const nlohmann::json& object) {
    Reminder reminder;
    // A wrong type anywhere wins over a missing key, so every present field is read first.
    for (const auto& info : fields) {
        const auto found = object.find(info.key);
        // An absent key leaves the record's default for now. With {"title": 7} the missing id is
        // skipped here and the failure is about the title's type.
        if (found == object.end()) continue;
        if (auto read = read_field(info.field, *found, reminder); !read) return common::fail(std::move(read).error());
    }
    // "body" and "href" are not required. The order decides which key is named: an object holding
    // just "body" is reported as lacking "id".
    for (std::string_view required : {"id", "title", "fireAt"}) {
        if (!object.contains(required)) return common::fail(common::missing_field(required));
    }
    return reminder;
}

common::result<Reminder> decode_array(const nlohmann::json& array) {
    Reminder reminder;
    const std::size_t size = array.size();
    for (std::size_t index = 0; index < fields.size(); ++index) {
        const Field field = fields[index].field;
        // With ["a", "b"], index 2 is the body and is skipped, then index 3 is fireAt and fails as
        // invalid length 3. With ["a", "b", "c", 1.5] just href is absent, and the record is
        // accepted.
        if (index >= size) {
            // "body" and "href" may be left off; the first required element missing is named by position.
            if (field == Field::body || field == Field::href) continue;
            return common::fail(common::invalid_length(index, array_form_expected));
        }
        if (auto read = read_field(field, array[index], reminder); !read) return common::fail(std::move(read).error());
    }
    // Tested after the elements, so a wrong type among the first five is reported before a surplus
    // sixth.
    if (size > fields.size()) return common::fail(common::invalid_length(size, "fewer elements in array"));
    return reminder;
}

}  // namespace

common::result<Reminder> decode_reminder(const nlohmann::json& value) {
    if (value.is_object()) return decode_object(value);
    if (value.is_array()) return decode_array(value);
    return common::fail(common::invalid_type(value, record_name));
}

// One bad element fails the whole list with that element's error; an empty array gives an empty
// list.
common::result<std::vector<Reminder>> decode_reminders(const nlohmann::json& value) {
    if (!value.is_array()) return common::fail(common::invalid_type(value, "a sequence"));
    std::vector<Reminder> reminders;
    reminders.reserve(value.size());
    for (const auto& element : value) {
        auto reminder = decode_reminder(element);
        if (!reminder) return common::fail(std::move(reminder).error());
        reminders.push_back(std::move(*reminder));
    }
    return reminders;
}

nlohmann::json to_json(const Reminder& reminder) {
    nlohmann::json object = {
        {"id", reminder.id},
        {"title", reminder.title},
        {"body", reminder.body},
        {"fireAt", reminder.fireAt},
    };
    // The key is left out instead of written as null; decode_object reads both as no link.
    if (reminder.href) object["href"] = *reminder.href;
    return object;
}

}  // namespace korvo::notifications
