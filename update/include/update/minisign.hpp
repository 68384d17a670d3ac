#pragma once
// Minisign public keys and signatures, and the check of a signed archive against them.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "common/expected.hpp"

namespace korvo::update {

struct MinisignPublicKey {
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 32> key{};
};

enum class SignatureAlgorithm {
    ed25519,           // "Ed": the signature covers the data itself
    ed25519_prehashed  // "ED": the signature covers the BLAKE2b-512 digest of the data
};

struct MinisignSignature {
    SignatureAlgorithm algorithm = SignatureAlgorithm::ed25519_prehashed;
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 64> signature{};
    std::string trusted_comment;  // the text after "trusted comment: "
    std::array<std::uint8_t, 64> global_signature{};
};

// Parse the text of a public-key file / signature file (already decoded from the outer Base64).
common::result<MinisignPublicKey> parse_minisign_public_key(std::string_view file_text);
common::result<MinisignSignature> parse_minisign_signature(std::string_view file_text);

// Decodes one outer Base64 layer and checks that the result is UTF-8 text, as the configured key and
// the manifest's signature are both given.
common::result<std::string> decode_minisign_text(std::string_view base64_text);

// A signature ready to be checked: the key and the signature decoded, and made with that key.
struct MinisignCheck {
    MinisignPublicKey key;
    MinisignSignature signature;
};

// Everything about a signature that does not need the signed data: Base64, UTF-8, the Minisign
// structure, the algorithm and the key identifier. Fails with the texts `verify_minisign` gives.
common::result<MinisignCheck> prepare_minisign(std::string_view signature_base64, std::string_view public_key_base64);

// The prehashed ("ED") form signs this digest of the data.
inline constexpr std::size_t minisign_digest_size = 64;
using MinisignDigest = std::array<std::uint8_t, minisign_digest_size>;

// Checks a prepared "ED" signature against the BLAKE2b-512 digest of the data, hashed as it arrived.
common::result<void> verify_minisign_digest(const MinisignCheck& check, const MinisignDigest& digest);

// Checks a prepared signature of either form against the data itself.
common::result<void> verify_minisign_data(const MinisignCheck& check, std::span<const std::uint8_t> data);

// Checks `data` against the Base64 signature text of the manifest and the configured Base64 public key.
common::result<void> verify_minisign(std::span<const std::uint8_t> data, std::string_view signature_base64,
                                     std::string_view public_key_base64);

}  // namespace korvo::update
