// Minisign verification against signatures made by the minisign tool.
#include <gtest/gtest.h>

#include "common/base64.hpp"
#include "support.hpp"
#include "update/minisign.hpp"

namespace korvo::update {
namespace {

using namespace testing;

// The span does not own the bytes, so the string must outlive it and stay unchanged while it is in
// use.
std::span<const std::uint8_t> bytes_of(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Holds the keys and the archive for the whole suite. They are static because GoogleTest builds a
// new fixture object for each test, and making a key means running the external tool.
class MinisignTest : public ::testing::Test {
  protected:
    // The directory has to come first, since both keys and the archive are placed under it.
    static void SetUpTestSuite() {
        dir = new TempDir();
        key = new MinisignKey(dir->path() / "key");
        other_key = new MinisignKey(dir->path() / "other");
        write_file(dir->path() / "release.tar.gz", archive_content);
    }
    static void TearDownTestSuite() {
        delete key;
        delete other_key;
        delete dir;
    }
    static inline TempDir* dir;
    static inline MinisignKey* key;
    static inline MinisignKey* other_key;
    static constexpr char archive_literal[] = "release archive bytes\0\x01\xff";
    // The literal contains a NUL, so its length is passed explicitly; a plain conversion would
    // stop after "bytes". Subtracting 1 from sizeof drops the terminator and leaves 24 bytes,
    // which lets the tests cover binary data.
    static inline const std::string archive_content = std::string(archive_literal, sizeof archive_literal - 1);
};

// Signs the archive in both modes and checks each signature twice: first parsed, for its algorithm
// and trusted comment, then through the full verification. The tab in the comment must come back
// unchanged.
TEST_F(MinisignTest, AcceptsPrehashedAndLegacySignaturesOfTheKey) {
    const auto archive = dir->path() / "release.tar.gz";
    for (bool legacy : {false, true}) {
        const std::string signature = key->sign(archive, legacy, "timestamp:1\tfile:release.tar.gz");
        // The tool writes "ED" for prehashed and "Ed" for legacy signatures.
        auto decoded = decode_minisign_text(signature);
        ASSERT_TRUE(decoded);
        auto parsed = parse_minisign_signature(*decoded);
        ASSERT_TRUE(parsed) << parsed.error().text;
        EXPECT_EQ(parsed->algorithm, legacy ? SignatureAlgorithm::ed25519 : SignatureAlgorithm::ed25519_prehashed);
        EXPECT_EQ(parsed->trusted_comment, "timestamp:1\tfile:release.tar.gz");

        auto verified = verify_minisign(bytes_of(archive_content), signature, key->public_key_base64());
        EXPECT_TRUE(verified) << (verified ? "" : verified.error().text);
    }
}

TEST_F(MinisignTest, RefusesWhatTheKeyDidNotSign) {
    const auto archive = dir->path() / "release.tar.gz";
    // Both calls write the same .minisig file, but each returns the contents as a string, so the
    // second signature does not disturb the first.
    const std::string good = key->sign(archive);
    const std::string legacy = key->sign(archive, true);
    std::string tampered_content = archive_content;
    // Flips one bit: the fourth byte changes from "e" to "d" and the length stays the same.
    tampered_content[3] ^= 1;

    // The trusted comment is covered by the global signature: editing it must fail.
    std::string text = *decode_minisign_text(good);
    // The search text starts with a newline so that it cannot match inside "untrusted comment: "
    // on the first line. It is 18 characters long, so `at` is the first character of the comment
    // itself.
    const auto at = text.find("\ntrusted comment: ") + 18;
    text.insert(at, 1, 'x');
    const std::string edited_comment = common::base64_encode(text);

    struct Case {
        const char* name;
        std::string data;
        std::string signature;
        std::string public_key;
        const char* message;
    };
    // The last row pairs an intact archive and signature with the wrong public key, which has its
    // own message; the other rows use the right key and fail in the verification.
    const Case cases[] = {
        {"tampered archive", tampered_content, good, key->public_key_base64(), "The signature verification failed"},
        {"tampered archive, legacy", tampered_content, legacy, key->public_key_base64(),
         "The signature verification failed"},
        {"edited trusted comment", archive_content, edited_comment, key->public_key_base64(),
         "The signature verification failed"},
        {"other key", archive_content, good, other_key->public_key_base64(),
         "The signature was created with a different key than the one provided"},
    };
    for (const auto& c : cases) {
        auto verified = verify_minisign(bytes_of(c.data), c.signature, c.public_key);
        ASSERT_FALSE(verified) << c.name;
        EXPECT_EQ(verified.error().text, c.message) << c.name;
    }
}

// Each row breaks one layer of the input, from the outer Base64 to the text and its lines, and
// expects the message of that layer.
TEST_F(MinisignTest, NamesMalformedInput) {
    const std::string good = key->sign(dir->path() / "release.tar.gz");
    const std::string text = *decode_minisign_text(good);
    // Edits a copy of the decoded text and encodes it again, so the outer Base64 stays valid and
    // the fault lies in the text.
    const auto lines_from = [&](auto edit) {
        std::string copy = text;
        edit(copy);
        return common::base64_encode(copy);
    };
    // Replaces the signature line's algorithm tag with "Xy".
    const std::string other_algorithm = lines_from([](std::string& t) {
        // The signature is on the second line, between the first and second newline. Only its
        // first two bytes change and the length is kept, so nothing but the algorithm can be at
        // fault.
        const auto start = t.find('\n') + 1;
        const auto end = t.find('\n', start);
        auto bytes = *common::base64_decode(t.substr(start, end - start));
        bytes[0] = 'X';
        bytes[1] = 'y';
        t.replace(start, end - start, common::base64_encode(bytes));
    });
    const std::string not_utf8 = common::base64_encode(std::string_view("untrusted comment: \xff\xfe\n"));
    struct Case {
        const char* name;
        std::string signature;
        std::string message;
    };
    // Symbol 32 is the space at offset 3 of "not base64!". "QUJDR" leaves one character over after
    // a group of four, too little for a byte. The short signature line loses one whole group of
    // four characters, so it still decodes, but to three bytes fewer.
    const Case cases[] = {
        {"not Base64", "not base64!", "Invalid symbol 32, offset 3."},
        {"bad length", "QUJDR", "Invalid input length: 5"},
        {"not UTF-8", not_utf8,
         "The signature " + not_utf8 +
             " could not be decoded, please check if it is a valid base64 string. The signature must be the whole "
             "contents of the signature file made when the release was packaged, given as a string."},
        {"one line", common::base64_encode(std::string_view("untrusted comment: x\n")),
         "Invalid encoding in minisign data"},
        {"no trusted comment",
         lines_from([](std::string& t) { t.replace(t.find("\ntrusted comment: ") + 1, 7, "comment"); }),
         "Invalid encoding in minisign data"},
        {"short signature line", lines_from([](std::string& t) { t.erase(t.find('\n') + 5, 4); }),
         "Invalid encoding in minisign data"},
        {"other algorithm", other_algorithm, "This signature algorithm is not supported by this implementation"},
    };
    for (const auto& c : cases) {
        auto verified = verify_minisign(bytes_of(archive_content), c.signature, key->public_key_base64());
        ASSERT_FALSE(verified) << c.name;
        EXPECT_EQ(verified.error().text, c.message) << c.name;
    }
    // A public key that is not Base64 fails the same way.
    auto bad_key = verify_minisign(bytes_of(archive_content), good, "AAAA#");
    ASSERT_FALSE(bad_key);
    EXPECT_EQ(bad_key.error().text, "Invalid symbol 35, offset 4.");
}

}  // namespace
}  // namespace korvo::update
