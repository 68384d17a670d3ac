#pragma once
// libsodium, opened the first time a signature is checked rather than linked, so that it is not loaded
// at every start of the app.
#include <sodium.h>

#include "common/expected.hpp"

namespace korvo::update {

// The functions the Minisign checks use, named as in libsodium.
struct SodiumLibrary {
    decltype(&::crypto_sign_verify_detached) sign_verify_detached = nullptr;
    decltype(&::crypto_generichash) generichash = nullptr;
    decltype(&::crypto_generichash_init) generichash_init = nullptr;
    decltype(&::crypto_generichash_update) generichash_update = nullptr;
    decltype(&::crypto_generichash_final) generichash_final = nullptr;
};

// The library, opened and initialised once per process; later calls return the first outcome. Fails
// with "cannot load {soname}", "{soname} has no {function}" or "cannot initialise {soname}".
common::result<const SodiumLibrary*> sodium_library();

}  // namespace korvo::update
