#include "korvo/notifications/availability.hpp"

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

}  // namespace korvo::notifications
