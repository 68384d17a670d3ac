#include "korvo/notifications/availability.hpp"

#include <string_view>

namespace korvo::notifications {

std::optional<std::string> bundle_identifier_of(const platform::MainBundle& bundle) {
    const std::string path = bundle.path.string();
    if (!std::string_view(path).ends_with(".app")) return std::nullopt;
    if (!bundle.identifier || bundle.identifier->empty()) return std::nullopt;
    return bundle.identifier;
}

std::optional<std::string> bundle_identifier() { return bundle_identifier_of(platform::main_bundle()); }

}  // namespace korvo::notifications
