#include "update/settings.hpp"

#include "common/json_wording.hpp"
#include "url_text.hpp"

namespace korvo::update {

using nlohmann::json;

common::result<UpdaterSettings> read_updater_settings(const json& section) {
    UpdaterSettings settings;
    if (section.is_null()) return settings;
    if (!section.is_object()) return common::fail(common::invalid_type(section, "the updater settings object"));

    if (auto it = section.find("endpoints"); it != section.end() && !it->is_null()) {
        if (!it->is_array()) return common::fail(common::invalid_type(*it, "a list of endpoint addresses"));
        for (const auto& endpoint : *it) {
            if (!endpoint.is_string()) return common::fail(common::invalid_type(endpoint, "a string"));
            settings.endpoints.push_back(endpoint.get<std::string>());
        }
    }
    // A missing key is left empty: the verification of a download names that fault.
    if (auto it = section.find("pubkey"); it != section.end() && !it->is_null()) {
        if (!it->is_string()) return common::fail(common::invalid_type(*it, "a string"));
        settings.pubkey = it->get<std::string>();
    }
    for (auto [key, flag] : {std::pair{"insecure_transport", &settings.insecure_transport},
                             std::pair{"accept_invalid_certs", &settings.accept_invalid_certs},
                             std::pair{"accept_invalid_hostnames", &settings.accept_invalid_hostnames}}) {
        if (auto it = section.find(key); it != section.end() && !it->is_null()) {
            if (!it->is_boolean()) return common::fail(common::invalid_type(*it, "a boolean"));
            *flag = it->get<bool>();
        }
    }
    return settings;
}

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
