/*
 * Takes the identifier back out of a settings address; another prefix, or nothing after it, gives
 * nullopt.
 */
#include "korvo/notifications/settings_address.hpp"

namespace platform {

std::optional<std::string> settings_address_identifier(std::string_view address) {
    if (!address.starts_with(settings_address_prefix)) return std::nullopt;
    std::string identifier(address.substr(settings_address_prefix.size()));
    if (identifier.empty()) return std::nullopt;
    return identifier;
}

}  // namespace platform
