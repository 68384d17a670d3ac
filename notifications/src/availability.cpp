/*
 * Works out whether notifications can be used, by finding the running bundle's identifier and
 * asking the host for the centre that goes with it. The Host overloads take both from the host
 * passed in, while the plain bundle_identifier asks the platform directly.
 */
#include "korvo/notifications/availability.hpp"

#include "korvo/notifications/commands.hpp"

namespace korvo::notifications {

std::optional<std::string> bundle_identifier_of(const platform::Bundle& bundle) {
    // An empty identifier counts as none, so callers never receive an empty string.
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

common::result<std::shared_ptr<platform::NotificationCenter>> available_centre(const Host& host) {
    std::optional<std::string> identifier = bundle_identifier(host);
    if (!identifier) return common::fail(unavailable_message);
    std::shared_ptr<platform::NotificationCenter> centre = host.center(*identifier);
    // A host without a centre gives the same error as a missing identifier.
    if (!centre) return common::fail(unavailable_message);
    return centre;
}

}  // namespace korvo::notifications
