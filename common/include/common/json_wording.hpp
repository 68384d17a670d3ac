#pragma once
// How the JSON reader words a value it did not expect: the texts that reach the page when an
// argument, a manifest or a setting has the wrong shape ("invalid type: string \"abc\", expected f64").
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace common {

// The found value as the reader names it: string "abc" (escaped), integer `5`, floating point `1.5`,
// boolean `true`, null, sequence, map.
std::string describe_unexpected(const nlohmann::json& value);

// "invalid type: {found}, expected {expected}".
std::string invalid_type(const nlohmann::json& found, std::string_view expected);

// "invalid length {length}, expected {expected}".
std::string invalid_length(std::size_t length, std::string_view expected);

// "missing field `{field}`".
std::string missing_field(std::string_view field);

// A double in its shortest round-trip digits: positional with a ".0" for whole numbers up to 17
// digits ("100.0", "0.0001"), an exponent beyond that ("1e17", "1.5e-7").
std::string format_float(double value);

// A text in double quotes with control and invisible formatting characters escaped.
std::string quote_text(std::string_view text);

}  // namespace common
