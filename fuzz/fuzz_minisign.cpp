// Minisign parsing and verification with hostile signature texts. The input is split at its first
// zero byte into a signature file's text and the signed data; a fixed key checks both.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "common/base64.hpp"
#include "update/minisign.hpp"

namespace {
// A Minisign public-key file (Ed25519), Base64-encoded as the configuration gives it.
const std::string public_key =
    common::base64_encode(std::string_view("untrusted comment: minisign public key 8F1E3ACF8B3BBA4B\n"
                                           "RWRLujuLzzoejwXTqoVq5KXzwb7Nm3QpR5uGPpxCL52NHjN3ayZjN8H5\n"));
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto* zero = static_cast<const std::uint8_t*>(std::memchr(data, 0, size));
    const std::size_t text_size = zero ? static_cast<std::size_t>(zero - data) : size;
    const std::string_view text(reinterpret_cast<const char*>(data), text_size);
    const std::span<const std::uint8_t> signed_data(data + (zero ? text_size + 1 : size),
                                                    zero ? size - text_size - 1 : 0);

    (void)korvo::update::parse_minisign_public_key(text);
    (void)korvo::update::parse_minisign_signature(text);
    // As the manifest gives it: the Base64 of the signature file, and the raw text as if it were Base64.
    auto verified = korvo::update::verify_minisign(signed_data, common::base64_encode(text), public_key);
    if (verified) __builtin_trap();  // nobody holds the secret key of this public key
    (void)korvo::update::verify_minisign(signed_data, text, public_key);
    (void)korvo::update::verify_minisign(signed_data, public_key, common::base64_encode(text));
    return 0;
}
