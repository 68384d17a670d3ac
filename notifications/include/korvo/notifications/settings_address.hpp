#pragma once
// The address that opens an app's notification settings, and what makes this desktop open it.
#include <optional>
#include <string>
#include <string_view>

#include "platform/bundle.hpp"

namespace platform {

// The address is this prefix followed directly by the bundle identifier.
inline constexpr std::string_view settings_address_prefix =
    "x-apple.systempreferences:com.apple.Notifications-Settings.extension?id=";

// The bundle identifier a settings address names; none when the text is not a settings address or
// names no identifier.
std::optional<std::string> settings_address_identifier(std::string_view address);

// The backend's: readies this desktop to open the settings address of the bundle given (here: the
// bundle's settings window registered as the address's handler). Done before every opening, so that a
// moved or updated bundle is the one that answers; a failure is logged only.
void prepare_settings_address(const Bundle& bundle);

}  // namespace platform
