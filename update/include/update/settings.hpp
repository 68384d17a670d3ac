#pragma once
// The updater's settings, as the built-in configuration record holds them.
#include <string>
#include <vector>

#include "common/expected.hpp"

namespace korvo::update {

struct UpdaterSettings {
    std::vector<std::string> endpoints;  // manifest addresses, tried in order
    std::string pubkey;                  // Base64 of a Minisign public-key file
    bool insecure_transport = false;     // allow endpoints other than https
    bool accept_invalid_certs = false;
    bool accept_invalid_hostnames = false;
};

// The start-up rule: unless insecure transport is allowed, every endpoint's scheme must be exactly
// "https". Called when the updater is registered; a failure stops the application from starting.
common::result<void> check_endpoint_schemes(const UpdaterSettings& settings);

}  // namespace korvo::update
