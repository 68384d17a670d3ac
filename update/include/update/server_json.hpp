#pragma once
// JSON from the update server, read with its nesting bounded. A parsed value is copied, compared and
// printed by recursion, so a value nested far deeper than any real answer (a few megabytes of "[")
// would take the worker's stack, and the process, with it. The bound is the one JSON readers usually
// keep.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include <nlohmann/json.hpp>

namespace korvo::update {

inline constexpr int max_json_depth = 128;

// The JSON value of `bytes`, or nothing when they are not JSON or nest deeper than max_json_depth.
std::optional<nlohmann::json> parse_server_json(std::span<const std::uint8_t> bytes);

}  // namespace korvo::update
