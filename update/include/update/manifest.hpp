#pragma once
// The release manifest an update endpoint answers with, and its decoding from JSON.
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/expected.hpp"
#include "common/semver.hpp"

namespace korvo::update {

// An RFC 3339 date and time, kept as the instant (whole seconds, years 0000 to 9999, and the
// fraction) plus the offset it was written with.
struct DateTime {
    std::chrono::sys_seconds instant;
    std::chrono::nanoseconds fraction{0};
    std::chrono::minutes offset{0};
};

common::result<DateTime> parse_rfc3339(std::string_view text);

struct PlatformEntry {
    std::string url;  // absolute, as serialised by the URL parser
    std::string signature;
};

struct ReleaseManifest {
    common::SemVer version;
    std::optional<std::string> notes;
    std::optional<DateTime> pub_date;
    std::optional<std::map<std::string, PlatformEntry>> platforms;  // the per-platform form
    std::optional<std::string> url;                                 // the single-archive form
    std::optional<std::string> signature;                           // the single-archive form
    nlohmann::json raw;
};

// Decodes a manifest; the failure is the first fault met, in the order the fields are listed above.
common::result<ReleaseManifest> decode_manifest(const nlohmann::json& value);

// The manifest entries that may serve this executable, in order of preference.
inline const std::vector<std::string>& platform_keys() {
    static const std::vector<std::string> keys = {"darwin-x86_64-app", "darwin-x86_64"};
    return keys;
}

// The entry for the first platform key that the manifest serves, or the missing-platform failure.
common::result<PlatformEntry> choose_platform(const ReleaseManifest& manifest);

}  // namespace korvo::update
