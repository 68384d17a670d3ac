/*
 * Parses bytes from a server as JSON, returning nullopt alike for malformed text and for text
 * nested deeper than max_json_depth.
 */
#include "update/server_json.hpp"

#include "common/json_depth.hpp"

namespace korvo::update {

std::optional<nlohmann::json> parse_server_json(std::span<const std::uint8_t> bytes) {
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // Measured on the raw text, before the parser builds any nested values.
    if (common::json_nesting_depth(text) > max_json_depth) return std::nullopt;
    nlohmann::json value = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded()) return std::nullopt;
    return value;
}

}  // namespace korvo::update
