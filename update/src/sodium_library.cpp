/*
 * Loads libsodium at run time and fills a SodiumLibrary with the functions the signature checks
 * call. open_sodium does the loading, binding and initialising; sodium_library hands out its
 * result through opened_once.
 */
#include "sodium_library.hpp"

#include "common/shared_library.hpp"

namespace korvo::update {
namespace {

common::result<SodiumLibrary> open_sodium() {
    auto library = common::open_shared_library(KORVO_SODIUM_SONAME);
    if (!library) return common::fail(library.error());
    SodiumLibrary sodium;
    // Kept in a local and not in SodiumLibrary, as it is called just once, below.
    decltype(&::sodium_init) init = nullptr;
    auto bound = common::all_bound({
        common::bind_function(*library, "sodium_init", init),
        common::bind_function(*library, "crypto_sign_verify_detached", sodium.sign_verify_detached),
        common::bind_function(*library, "crypto_generichash", sodium.generichash),
        common::bind_function(*library, "crypto_generichash_init", sodium.generichash_init),
        common::bind_function(*library, "crypto_generichash_update", sodium.generichash_update),
        common::bind_function(*library, "crypto_generichash_final", sodium.generichash_final),
    });
    // Has to come before the call to init, which starts out null and is usable only once its
    // symbol has been bound.
    if (!bound) return common::fail(bound.error());
    // sodium_init fails only when the system's random source cannot be read.
    if (init() < 0) return common::fail("cannot initialise " KORVO_SODIUM_SONAME);
    return sodium;
}

}  // namespace

common::result<const SodiumLibrary*> sodium_library() { return common::opened_once<SodiumLibrary, open_sodium>(); }

}  // namespace korvo::update
