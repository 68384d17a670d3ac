/*
 * Decides whether notifications can be used: one lookup asks the platform for the running bundle,
 * the other asks the host, and both apply the same check, so an absent bundle, an absent
 * identifier and an empty one all end as nullopt.
 */
#include "korvo/notifications/availability.hpp"

#include "korvo/notifications/commands.hpp"

namespace korvo::notifications {

std::optional<std::string> bundle_identifier_of(const platform::Bundle& bundle) {
    if (!bundle.identifier || bundle.identifier->empty()) return std::nullopt;
    return bundle.identifier;
}

std::optional<std::string> bundle_identifier() {
    const std::optional<platform::Bundle> bundle = platform::running_bundle();
    if (!bundle) return std::nullopt;
    return bundle_identifier_of(*bundle);
}

std::optional<std::string> bundle_identifier(const Host& host) {
    const std::optional<platform::Bundle> bundle = host.running_bundle();
    if (!bundle) return std::nullopt;
    return bundle_identifier_of(*bundle);
}

}  // namespace korvo::notifications
