/*
 * Refuses the settings when any endpoint cannot be parsed or has a scheme other than https; with
 * insecure_transport set, no endpoint is looked at.
 */
#include "update/settings.hpp"

#include "url_text.hpp"

namespace korvo::update {

common::result<void> check_endpoint_schemes(const UpdaterSettings& settings) {
    if (settings.insecure_transport) return {};
    for (const auto& endpoint : settings.endpoints) {
        auto url = parse_url_text(endpoint);
        if (!url || url->scheme() != "https") {
            return common::fail("The configured updater endpoint must use a secure protocol like `https`.");
        }
    }
    return {};
}

}  // namespace korvo::update
