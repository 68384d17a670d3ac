#pragma once
// The updater's settings: its section of the per-component settings in the built-in configuration.
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/expected.hpp"

namespace korvo::update {

struct UpdaterSettings {
    std::vector<std::string> endpoints;  // manifest addresses, tried in order
    std::string pubkey;                  // Base64 of a Minisign public-key file
    bool insecure_transport = false;     // allow endpoints other than https
    bool accept_invalid_certs = false;
    bool accept_invalid_hostnames = false;
};

// Reads the section: {"endpoints": [...], "pubkey": "...", and optionally the three flags
// "insecure_transport", "accept_invalid_certs", "accept_invalid_hostnames"}. A missing section or
// a missing "endpoints" gives an empty endpoint list (updater creation names that fault); values of
// the wrong type fail with the JSON reader's text.
common::result<UpdaterSettings> read_updater_settings(const nlohmann::json& section);

// The start-up rule: unless insecure transport is allowed, every endpoint's scheme must be exactly
// "https". Called when the updater is registered; a failure stops the application from starting.
common::result<void> check_endpoint_schemes(const UpdaterSettings& settings);

}  // namespace korvo::update
