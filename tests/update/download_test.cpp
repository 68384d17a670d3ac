// Downloading a release archive from the loopback server and verifying it with real signatures.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support.hpp"
#include "update/download.hpp"

namespace korvo::update {
namespace {

using namespace testing;
using nlohmann::json;

// Runs download_update against a loopback UpdateServer and checks both the file it leaves and the
// text of its failures. SetUp builds an archive, signs it and points an Updater at the server;
// update_at describes one release there, and download turns its outcome into a single string that
// a table of cases can compare. The tests share the server, the keys and the signature made in
// SetUp, and change the server's routes or the updater's limits before they start a download.
class DownloadTest : public ::testing::Test {
  protected:
    void SetUp() override {
        server = std::make_unique<UpdateServer>(root.path());
        std::string content;
        // Stops just past 3,000,000 bytes, large enough for the progress test to expect more than
        // one chunk. The numbered lines make a lost, repeated or swapped piece change the bytes.
        for (int i = 0; content.size() < 3'000'000; ++i) content += "chunk " + std::to_string(i) + "\n";
        archive_content = content;
        write_file(root / "release.tar.gz", content);
        signature = key.sign(root / "release.tar.gz");
        // As long as the signed archive and equal up to the last byte, where a newline becomes X.
        // A check of the size or of the first bytes would let it pass; only a signature over the
        // whole content tells the two apart.
        write_file(root / "tampered.tar.gz", content.substr(0, content.size() - 1) + "X");

        UpdaterSettings settings;
        settings.endpoints = {server->base_url() + "/latest.json"};
        settings.pubkey = key.public_key_base64();
        updater = *create_updater(settings, *common::parse_semver("0.2.1"), root / "Korvo.app/Contents/MacOS/korvo");
        updater.http.extra_ca_file = test_ca().ca_cert.string();
    }

    AvailableUpdate update_at(const std::string& path, const std::string& with_signature) {
        AvailableUpdate update;
        update.version = "0.3.0";
        update.download_url = server->base_url() + path;
        update.signature = with_signature;
        return update;
    }

    // Where the download writes; it must not be there after a failure.
    fs::path target() const { return root / "work" / "release.tar.gz"; }

    std::string download(const AvailableUpdate& update) {
        fs::create_directories(root / "work");
        // Cases share one target. Without this, the file of an earlier success would still be
        // there after a refusal that never touches the target, and the check below would blame the
        // wrong case.
        fs::remove(target());
        auto outcome = run_task(download_update(updater, update, target()));
        if (!outcome) {
            EXPECT_FALSE(fs::exists(target())) << "a failed download left its file";
            return outcome.error().text;
        }
        EXPECT_EQ(fs::status(target()).permissions(), fs::perms(0600));
        return read_file(target()) == archive_content ? "the archive" : "other bytes";
    }

    // Has to stay the first member: key and other_key are initialised from it, and since members
    // are destroyed in reverse order the directory outlives the server that serves from it.
    TempDir root;
    MinisignKey key{root / "key"};
    MinisignKey other_key{root / "other-key"};
    std::unique_ptr<UpdateServer> server;
    std::string archive_content;
    std::string signature;
    Updater updater;
};

TEST_F(DownloadTest, GivesVerifiedBytesAndReportsProgress) {
    std::size_t received = 0, chunks = 0, finished = 0;
    std::optional<std::uint64_t> total;
    fs::create_directories(root / "work");
    auto outcome = run_task(download_update(
        updater, update_at("/release.tar.gz", signature), target(),
        [&](std::size_t chunk, std::optional<std::uint64_t> announced) {
            received += chunk;
            ++chunks;
            total = announced;
            // The end may be reported only after the last chunk, so the counter must still be 0 in
            // each chunk callback.
            EXPECT_EQ(finished, 0u);
        },
        [&] { ++finished; }));
    ASSERT_TRUE(outcome) << outcome.error().text;
    EXPECT_EQ(read_file(target()), archive_content);
    // The callback gets the size of each piece and not a running total, so the pieces have to add
    // up to the archive.
    EXPECT_EQ(received, archive_content.size());
    EXPECT_GT(chunks, 1u);
    // Compares an optional with a plain size, so a length that was never announced fails here as
    // well.
    EXPECT_EQ(total, archive_content.size());
    EXPECT_EQ(finished, 1u);
    const json request = json::parse(server->requests().back());
    EXPECT_EQ(request["headers"]["Accept"], "application/octet-stream");
}

TEST_F(DownloadTest, NamesEveryFailure) {
    TempDir plain_root;
    UpdateServer plain(plain_root.path(), /*tls=*/false);
    // /cut and /stalled break off at 100000 of over 3,000,000 bytes, when the headers are already
    // in, so the error concerns the body. /silent stalls before the headers, so the error concerns
    // sending the request. 599 has no standard reason phrase, which is why its expected text ends
    // with the number.
    server->set_routes(json{
        {"/forbidden", {{"status", 403}}},
        {"/missing", {{"status", 404}}},
        {"/odd", {{"status", 599}}},
        {"/cut", {{"file", "release.tar.gz"}, {"drop_after", 100000}}},
        {"/stalled", {{"file", "release.tar.gz"}, {"stall", 100000}}},
        {"/silent", {{"stall", "before_headers"}}},
        {"/to-plain", {{"status", 302}, {"headers", {{"Location", plain.base_url() + "/release.tar.gz"}}}}},
        {"/3-gib", {{"generate", {{"size", 3ull << 30}}}}},
    }
                           .dump());
    // The plain server holds the genuine archive, so a client that accepted http would succeed.
    // The refusal has to come from the scheme and not from a missing file.
    write_file(plain_root / "release.tar.gz", archive_content);
    updater.http.connect_limit = updater.http.silence_limit = std::chrono::milliseconds(800);
    const std::string unreachable = "https://127.0.0.1:1/release.tar.gz";
    struct Case {
        AvailableUpdate update;
        std::string expected;
        bool requested = true;  // whether the archive is asked for at all
    };
    AvailableUpdate unreachable_update = update_at("/", signature);
    unreachable_update.download_url = unreachable;
    AvailableUpdate plain_update = update_at("/", signature);
    plain_update.download_url = plain.base_url() + "/release.tar.gz";
    // The address's user information never reaches a text.
    AvailableUpdate with_credentials = update_at("/cut", signature);
    // Inserts right after the two slashes that follow the scheme, where user information stands
    // before the host. The expected text is built from base_url(), which has none.
    with_credentials.download_url.insert(with_credentials.download_url.find("//") + 2, "user:secret@");
    const std::string legacy = key.sign(root / "release.tar.gz", /*legacy=*/true);
    const Case cases[] = {
        {update_at("/release.tar.gz", signature), "the archive"},
        {update_at("/forbidden", signature), "`Download request failed with status: 403 Forbidden`"},
        {update_at("/missing", signature), "`Download request failed with status: 404 Not Found`"},
        {update_at("/odd", signature), "`Download request failed with status: 599`"},
        {update_at("/tampered.tar.gz", signature), "The signature verification failed"},
        // The older form, checked over the file rather than a digest taken as it arrived.
        {update_at("/release.tar.gz", legacy), "the archive"},
        {update_at("/tampered.tar.gz", legacy), "The signature verification failed"},
        // Signatures that cannot pass are refused before the archive is asked for.
        {update_at("/release.tar.gz", other_key.sign(root / "release.tar.gz")),
         "The signature was created with a different key than the one provided", false},
        {update_at("/release.tar.gz", "%%%"), "Invalid symbol 37, offset 0.", false},
        {with_credentials, "request or response body error for url (" + server->base_url() + "/cut)"},
        {update_at("/cut", signature), "request or response body error for url (" + server->base_url() + "/cut)"},
        {unreachable_update, "error sending request for url (" + unreachable + ")"},
        {update_at("/stalled", signature),
         "request or response body error for url (" + server->base_url() + "/stalled)"},
        {update_at("/silent", signature), "error sending request for url (" + server->base_url() + "/silent)"},
        // Only over https, redirects included.
        {plain_update, "error sending request for url (" + plain_update.download_url + ")"},
        {update_at("/to-plain", signature), "error following redirect for url (" + server->base_url() + "/to-plain)"},
        {update_at("/3-gib", signature),
         "The release archive at " + server->base_url() + "/3-gib is larger than 2 GiB"},
    };
    for (const auto& c : cases) {
        // The request log grows over the whole test, so a refusal before the request is seen as a
        // count that does not move during its own case.
        const std::size_t before = server->requests().size();
        EXPECT_EQ(download(c.update), c.expected) << c.update.download_url;
        if (!c.requested) {
            EXPECT_EQ(server->requests().size(), before) << "the archive was fetched";
        }
    }
    // Covers the direct http address and the redirect to it. The error texts alone would not show
    // that no request had gone out first.
    EXPECT_TRUE(plain.requests().empty()) << "a request went out over plain HTTP";
}

}  // namespace
}  // namespace korvo::update
