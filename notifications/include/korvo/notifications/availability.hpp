#pragma once
// The availability check that every notification operation runs first: notifications work only
// for a process running from an installed bundle that has an identifier.
#include <memory>
#include <optional>
#include <string>

#include "common/expected.hpp"
#include "korvo/notifications/centre.hpp"
#include "platform/bundle.hpp"

namespace korvo::notifications {

struct Host;

inline constexpr const char* unavailable_message = "Notifications need Korvo to be running as an installed app.";

// The bundle's identifier when it is not empty; otherwise absent.
std::optional<std::string> bundle_identifier_of(const platform::Bundle& bundle);

// The running bundle's identifier, read afresh from the bundle at every call.
std::optional<std::string> bundle_identifier();

// The centre the commands use, after the availability check against what their host reads: its running
// bundle, and the centre it gives for that bundle's identifier. Fails with unavailable_message outside a
// bundle, or when the host has no centre.
common::result<std::shared_ptr<platform::NotificationCenter>> available_centre(const Host& host);

}  // namespace korvo::notifications
