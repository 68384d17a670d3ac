#pragma once
// Reading a core command's arguments, with failure texts that name the key and the command.
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/expected.hpp"
#include "shell/bridge.hpp"

namespace shell::detail {

inline std::string invalid_args(std::string_view key, const Invocation& call, std::string_view detail) {
    return "invalid args `" + std::string(key) + "` for command `" + call.command + "`: " + std::string(detail);
}

// The value under `key`, converted to T; absent or of another type is a failure.
template <class T>
common::result<T> required_arg(const Invocation& call, std::string_view key) {
    const auto* object = std::get_if<nlohmann::json>(&call.payload);
    if (!object)
        return common::fail(invalid_args(key, call, "expected a JSON object but the call used a bytes payload"));
    auto it = object->find(key);
    if (it == object->end()) return common::fail(invalid_args(key, call, "missing required key " + std::string(key)));
    try {
        return it->template get<T>();
    } catch (const nlohmann::json::exception& error) {
        // "[json.exception.type_error.302] type must be string, but is number": the part after the tag.
        std::string_view reason = error.what();
        if (auto tag_end = reason.find("] "); tag_end != std::string_view::npos) reason.remove_prefix(tag_end + 2);
        return common::fail(invalid_args(key, call, reason));
    }
}

// Absent or null gives nothing; a value of another type is a failure.
template <class T>
common::result<std::optional<T>> optional_arg(const Invocation& call, std::string_view key) {
    const auto* object = std::get_if<nlohmann::json>(&call.payload);
    if (!object) return std::optional<T>();
    auto it = object->find(key);
    if (it == object->end() || it->is_null()) return std::optional<T>();
    auto value = required_arg<T>(call, key);
    if (!value) return common::fail(value.error());
    return std::optional<T>(std::move(*value));
}

// Settles `reply` with a result's value (as JSON) or its failure text.
template <class T>
void answer(Reply& reply, common::result<T> result) {
    if (result)
        reply.resolve(nlohmann::json(std::move(*result)));
    else
        reply.reject(result.error());
}

}  // namespace shell::detail
