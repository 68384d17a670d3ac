/*
 * Parses Minisign public keys and signatures and checks data against them with libsodium.
 * prepare_minisign decodes both texts and compares their key ids without any cryptography; its
 * MinisignCheck then goes to verify_minisign_data with the whole data, or to
 * verify_minisign_digest with a digest already computed. Both end in verify_signed_message, which
 * requires two signatures to hold: the one over the message and the global one over that signature
 * and the trusted comment. verify_minisign runs the whole sequence in one call.
 */
#include "update/minisign.hpp"

#include <algorithm>
#include <cstring>
#include <vector>

#include "common/base64.hpp"
#include "common/utf8.hpp"
#include "sodium_library.hpp"

namespace korvo::update {
namespace {

constexpr std::string_view invalid_encoding = "Invalid encoding in minisign data";
constexpr std::string_view unsupported_algorithm = "This signature algorithm is not supported by this implementation";
constexpr std::string_view verification_failed = "The signature verification failed";
constexpr std::string_view untrusted_prefix = "untrusted comment: ";
// The closing space belongs to the prefix, so the comment that is kept starts right after it.
constexpr std::string_view trusted_prefix = "trusted comment: ";

// The lines of a Minisign file, each without its line ending ("\n" or "\r\n").
std::vector<std::string_view> lines_of(std::string_view text) {
    // The lines are views into `text`, so the caller's text must outlive them.
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        // A final line ending adds no empty line: "a\nb\n" and "a\nb" both give two lines, while
        // "a\n\n" gives "a" and an empty one.
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

common::result<std::vector<std::uint8_t>> decode_line(std::string_view line, std::size_t expected_size) {
    auto bytes = common::base64_decode(line);
    // Demanding the exact size is what lets the callers copy from fixed offsets without further
    // length checks.
    if (!bytes || bytes->size() != expected_size) return common::fail(std::string(invalid_encoding));
    return bytes;
}

bool only_blank_lines_after(const std::vector<std::string_view>& lines, std::size_t count) {
    // `count` is capped at the number of lines so that the start never passes the end. Blank means
    // empty: a line holding only spaces makes this false.
    return std::all_of(lines.begin() + static_cast<std::ptrdiff_t>(std::min(count, lines.size())), lines.end(),
                       [](std::string_view line) { return line.empty(); });
}

}  // namespace

common::result<MinisignPublicKey> parse_minisign_public_key(std::string_view file_text) {
    const auto lines = lines_of(file_text);
    if (lines.size() < 2 || !lines[0].starts_with(untrusted_prefix) || !only_blank_lines_after(lines, 2)) {
        return common::fail(std::string(invalid_encoding));
    }
    // Two bytes of algorithm, eight of key id and 32 of key: 42 bytes in all, copied below from
    // offsets 2 and 10.
    auto bytes = decode_line(lines[1], 2 + 8 + 32);
    if (!bytes) return common::fail(bytes.error());
    if ((*bytes)[0] != 'E' || (*bytes)[1] != 'd') return common::fail(std::string(unsupported_algorithm));
    MinisignPublicKey key;
    std::memcpy(key.key_id.data(), bytes->data() + 2, 8);
    std::memcpy(key.key.data(), bytes->data() + 10, 32);
    return key;
}

common::result<MinisignSignature> parse_minisign_signature(std::string_view file_text) {
    const auto lines = lines_of(file_text);
    if (lines.size() < 4 || !lines[0].starts_with(untrusted_prefix) || !lines[2].starts_with(trusted_prefix) ||
        !only_blank_lines_after(lines, 4)) {
        return common::fail(std::string(invalid_encoding));
    }
    // The same layout as a key, with a 64-byte signature in place of the 32-byte key: 74 bytes.
    // The global signature on the fourth line has no header, just its 64 bytes.
    auto bytes = decode_line(lines[1], 2 + 8 + 64);
    if (!bytes) return common::fail(bytes.error());
    auto global = decode_line(lines[3], 64);
    if (!global) return common::fail(global.error());

    MinisignSignature signature;
    // The case of the second letter tells the two forms apart: "Ed" signs the data itself, "ED"
    // signs its digest. A public key is accepted with "Ed" alone, whichever form its signatures
    // take.
    const std::uint8_t a = (*bytes)[0], b = (*bytes)[1];
    if (a == 'E' && b == 'd')
        signature.algorithm = SignatureAlgorithm::ed25519;
    else if (a == 'E' && b == 'D')
        signature.algorithm = SignatureAlgorithm::ed25519_prehashed;
    else
        return common::fail(std::string(unsupported_algorithm));
    std::memcpy(signature.key_id.data(), bytes->data() + 2, 8);
    std::memcpy(signature.signature.data(), bytes->data() + 10, 64);
    // Kept without prefix and line ending, because exactly these bytes are appended to the
    // signature when the global signature is checked.
    signature.trusted_comment = std::string(lines[2].substr(trusted_prefix.size()));
    std::memcpy(signature.global_signature.data(), global->data(), 64);
    return signature;
}

// Undoes the outer of two base64 layers: the input is a whole Minisign file encoded once more, and
// the key and signature lines inside the result are base64 themselves. Text that decodes to
// something other than UTF-8 is refused before any parsing.
common::result<std::string> decode_minisign_text(std::string_view base64_text) {
    auto bytes = common::base64_decode(base64_text);
    if (!bytes) return common::fail(bytes.error());
    std::string text(bytes->begin(), bytes->end());
    if (!common::is_valid_utf8(text)) {
        return common::fail("The signature " + std::string(base64_text) +
                            " could not be decoded, please check if it is a valid base64 string. The signature "
                            "must be the whole contents of the signature file made when the release was "
                            "packaged, given as a string.");
    }
    return text;
}

common::result<MinisignCheck> prepare_minisign(std::string_view signature_base64, std::string_view public_key_base64) {
    auto key_text = decode_minisign_text(public_key_base64);
    if (!key_text) return common::fail(key_text.error());
    auto key = parse_minisign_public_key(*key_text);
    if (!key) return common::fail(key.error());

    auto signature_text = decode_minisign_text(signature_base64);
    if (!signature_text) return common::fail(signature_text.error());
    auto signature = parse_minisign_signature(*signature_text);
    if (!signature) return common::fail(signature.error());

    // The ids only give a clearer message for a mismatched pair. Equal ids prove nothing about the
    // signature, which still has to be verified with the key.
    if (signature->key_id != key->key_id) {
        return common::fail("The signature was created with a different key than the one provided");
    }
    return MinisignCheck{*key, std::move(*signature)};
}

namespace {

// Step two of both forms: the global signature binds the trusted comment to the signature.
common::result<void> verify_global_signature(const SodiumLibrary& sodium, const MinisignCheck& check) {
    const MinisignSignature& signature = check.signature;
    // The signed message is the 64 signature bytes followed directly by the comment, so a comment
    // of 20 bytes gives 84. Changing either part makes the check fail.
    std::vector<std::uint8_t> global_message(signature.signature.begin(), signature.signature.end());
    global_message.insert(global_message.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
    if (sodium.sign_verify_detached(signature.global_signature.data(), global_message.data(), global_message.size(),
                                    check.key.key.data()) != 0) {
        return common::fail(std::string(verification_failed));
    }
    return {};
}

// `message` must be what was really signed: the data for the "Ed" form, the digest for "ED".
// Success needs both signatures, so the trusted comment is not to be relied on before this returns
// without an error.
common::result<void> verify_signed_message(const MinisignCheck& check, std::span<const std::uint8_t> message) {
    auto sodium = sodium_library();
    // A library that cannot be opened counts as a failed verification, never as a pass; the reason
    // travels along as the cause.
    if (!sodium) return common::fail(std::string(verification_failed), sodium.error());
    if ((*sodium)->sign_verify_detached(check.signature.signature.data(), message.data(), message.size(),
                                        check.key.key.data()) != 0) {
        return common::fail(std::string(verification_failed));
    }
    return verify_global_signature(**sodium, check);
}

}  // namespace

// For callers that already hold the digest. It must have been made as in verify_minisign_data,
// unkeyed and of full length, or the signature will not match.
common::result<void> verify_minisign_digest(const MinisignCheck& check, const MinisignDigest& digest) {
    // A digest stands only for the prehashed form; the older form signs the data itself.
    if (check.signature.algorithm != SignatureAlgorithm::ed25519_prehashed) {
        return common::fail(std::string(verification_failed));
    }
    return verify_signed_message(check, digest);
}

common::result<void> verify_minisign_data(const MinisignCheck& check, std::span<const std::uint8_t> data) {
    if (check.signature.algorithm == SignatureAlgorithm::ed25519) return verify_signed_message(check, data);
    auto sodium = sodium_library();
    if (!sodium) return common::fail(std::string(verification_failed), sodium.error());
    // The output length is part of what generichash computes, so a shorter digest would be a
    // different value and not a prefix of this one. The null key of length 0 selects unkeyed
    // hashing.
    static_assert(crypto_generichash_BYTES_MAX == minisign_digest_size);
    MinisignDigest digest{};
    (*sodium)->generichash(digest.data(), digest.size(), data.data(), data.size(), nullptr, 0);
    return verify_signed_message(check, digest);
}

common::result<void> verify_minisign(std::span<const std::uint8_t> data, std::string_view signature_base64,
                                     std::string_view public_key_base64) {
    auto check = prepare_minisign(signature_base64, public_key_base64);
    if (!check) return common::fail(check.error());
    return verify_minisign_data(*check, data);
}

}  // namespace korvo::update
