// The two update commands end to end: a bundle in a temporary directory, the loopback server, a
// release archive made with GNU tar and signed by minisign, and a relaunch stand-in that starts the
// executable the replaced bundle names.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "common/base64.hpp"
#include "korvo/update_commands.hpp"
#include "support.hpp"

namespace korvo {
namespace {

using namespace update::testing;
using nlohmann::json;

class CommandsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        server = std::make_unique<UpdateServer>(root.path());
        installed = make_bundle(root / "Applications", "0.2.1");
    }

    // Nothing but the bundle beside it: no working directory stays behind.
    bool nothing_beside() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(installed.parent_path())) {
            names.push_back(entry.path().filename().string());
        }
        return names == std::vector<std::string>{"Korvo.app"};
    }

    UpdateEnvironment environment() {
        UpdateEnvironment env;
        env.current_version = *common::parse_semver("0.2.1");
        env.updater.endpoints = {server->base_url() + "/downloads/korvo-mac/latest.json"};
        env.updater.pubkey = key.public_key_base64();
        env.executable = installed / "Contents" / "MacOS" / "korvo";
        env.extra_ca_file = test_ca().ca_cert.string();
        env.relaunch = [this] { relaunched_version = bundle_version(installed); };
        return env;
    }

    // Publishes a release of `version` whose bundle runs `executable`; returns its manifest entry.
    // `extra` adds to the bundle before it is packed.
    json publish(const std::string& version, const std::string& executable = "korvo",
                 const MinisignKey* signer = nullptr, const std::function<void(const fs::path&)>& extra = {}) {
        const fs::path build = root / ("build-" + version);
        fs::remove_all(build);
        const fs::path bundle = make_bundle(build, version, "Korvo.app", executable);
        if (extra) extra(bundle);
        make_archive(build, "Korvo.app", root / ("korvo-" + version + ".tar.gz"));
        const std::string signature = (signer ? *signer : key).sign(root / ("korvo-" + version + ".tar.gz"));
        return {{"url", server->base_url() + "/korvo-" + version + ".tar.gz"}, {"signature", signature}};
    }

    void serve_manifest(const json& manifest) {
        server->set_routes(json{{"/downloads/korvo-mac/latest.json", {{"body", manifest.dump()}}}}.dump());
    }

    std::string status() {
        auto outcome = run_task(korvo_update_status(environment()));
        return outcome ? to_json(*outcome).dump() : "failure: " + outcome.error().text;
    }

    std::string install() { return install(environment()); }

    std::string install(UpdateEnvironment env) {
        auto outcome = run_task(korvo_install_update(std::move(env)));
        return outcome ? "installed" : "failure: " + outcome.error().text;
    }

    TempDir root;
    MinisignKey key{root / "key"};
    std::unique_ptr<UpdateServer> server;
    fs::path installed;
    std::string relaunched_version;
};

TEST_F(CommandsTest, StatusAndInstallAgreeOnWhatIsNewer) {
    const std::string missing_platform =
        "failure: None of the fallback platforms `[\"darwin-x86_64-app\", \"darwin-x86_64\"]` were found in the "
        "response `platforms` object";
    const json entry = publish("0.3.0");
    struct Case {
        const char* name;
        json route;
        std::string status;
        std::string install;
    };
    const Case cases[] = {
        {"204",
         {{"status", 204}},
         R"({"current_version":"0.2.1","available_version":null})",
         "failure: Korvo is already up to date."},
        {"same version",
         {{"body", json{{"version", "0.2.1"}, {"platforms", {{"darwin-x86_64", entry}}}}.dump()}},
         R"({"current_version":"0.2.1","available_version":null})",
         "failure: Korvo is already up to date."},
        {"older version",
         {{"body", json{{"version", "0.1.0"}, {"platforms", {{"darwin-x86_64-app", entry}}}}.dump()}},
         R"({"current_version":"0.2.1","available_version":null})",
         "failure: Korvo is already up to date."},
        {"other platforms only",
         {{"body", json{{"version", "0.1.0"}, {"platforms", {{"darwin-aarch64", entry}}}}.dump()}},
         missing_platform,
         missing_platform},
        {"404",
         {{"status", 404}},
         "failure: Could not fetch a valid release JSON from the remote",
         "failure: Could not fetch a valid release JSON from the remote"},
    };
    for (const auto& c : cases) {
        server->set_routes(json{{"/downloads/korvo-mac/latest.json", c.route}}.dump());
        EXPECT_EQ(status(), c.status) << c.name;
        EXPECT_EQ(install(), c.install) << c.name;
        EXPECT_EQ(bundle_version(installed), "0.2.1") << c.name;
        EXPECT_TRUE(relaunched_version.empty());
    }

    serve_manifest({{"version", "v0.3.0"}, {"platforms", {{"darwin-x86_64-app", entry}}}});
    EXPECT_EQ(status(), R"({"current_version":"0.2.1","available_version":"0.3.0"})");

    const std::string unreachable =
        "failure: error sending request for url (" + server->base_url() + "/downloads/korvo-mac/latest.json)";
    server->stop();  // nothing listens any more
    EXPECT_EQ(status(), unreachable);
    EXPECT_EQ(install(), unreachable);
}

TEST_F(CommandsTest, InstallsTheNewerReleaseAndRelaunchesIt) {
    // The new release names a differently named executable; the relaunch starts that one.
    serve_manifest({{"version", "0.3.0"},
                    {"notes", "n"},
                    {"pub_date", "2026-12-15T12:00:00Z"},
                    {"platforms", {{"darwin-x86_64-app", publish("0.3.0", "korvo-next")}}}});
    EXPECT_EQ(install(), "installed");
    EXPECT_EQ(relaunched_version, "0.3.0");
    EXPECT_TRUE(fs::exists(installed / "Contents" / "MacOS" / "korvo-next"));
    EXPECT_FALSE(fs::exists(installed / "Contents" / "MacOS" / "korvo"));
    EXPECT_TRUE(nothing_beside());
}

TEST_F(CommandsTest, RefusesAReleaseSignedWithAnotherKey) {
    MinisignKey stranger(root / "stranger");
    serve_manifest({{"version", "0.3.0"},
                    {"url", publish("0.3.0", "korvo", &stranger)["url"]},
                    {"signature", publish("0.3.0", "korvo", &stranger)["signature"]}});
    EXPECT_EQ(install(), "failure: The signature was created with a different key than the one provided");
    EXPECT_EQ(bundle_version(installed), "0.2.1");
    EXPECT_TRUE(relaunched_version.empty());
    EXPECT_TRUE(nothing_beside());
}

TEST_F(CommandsTest, RefusesWhatIsNotTheAnnouncedReleaseOrMisbehaves) {
    // Each release is signed with the right key; none may replace the bundle, and each failure leaves
    // nothing behind.
    const auto zeros = [](const fs::path& bundle) {
        write_file(bundle / "Contents" / "Resources" / "zeros", std::string(3 << 20, '\0'));
    };
    const auto many = [](const fs::path& bundle) {
        for (int i = 0; i < 40; ++i) write_file(bundle / "Contents" / "Resources" / std::to_string(i), "x");
    };
    const json older = publish("0.1.0");
    const json same = publish("0.2.1");
    const json expanding = publish("0.3.1", "korvo", nullptr, zeros);
    const json crowded = publish("0.3.2", "korvo", nullptr, many);
    const json good = publish("0.3.0");
    json bad_signature = good;
    bad_signature["signature"] = common::base64_encode("untrusted comment: x\nnot minisign\n");
    json trickle = good;
    trickle["url"] = server->base_url() + "/trickle";
    const std::string unreachable = "https://127.0.0.1:1/korvo-0.3.0.tar.gz";
    json with_credentials = good;
    with_credentials["url"] = "https://user:secret@127.0.0.1:1/korvo-0.3.0.tar.gz";
    server->set_routes(json{{"/trickle", {{"file", "korvo-0.3.0.tar.gz"}, {"pace", {10, 0.5}}}}}.dump());
    struct Case {
        const char* name;
        std::string version;
        json entry;
        std::string expected;
    };
    const Case cases[] = {
        {"older release announced as newer", "0.3.0", older,
         "failure: The release archive holds version 0.1.0, not the announced 0.3.0"},
        {"same release announced as newer", "9.0.0", same,
         "failure: The release archive holds version 0.2.1, not the announced 9.0.0"},
        {"expansion", "0.3.1", expanding, "failure: The release archive expands to more than 2 MiB"},
        {"entry count", "0.3.2", crowded, "failure: The release archive holds more than 30 entries"},
        {"broken signature", "0.3.0", bad_signature, "failure: Invalid encoding in minisign data"},
        {"slow trickle", "0.3.0", trickle,
         "failure: request or response body error for url (" + server->base_url() + "/trickle)"},
        {"credentials", "0.3.0", with_credentials, "failure: error sending request for url (" + unreachable + ")"},
    };
    for (const auto& c : cases) {
        const auto routes = json::parse(read_file(server->root() / "routes.json"));
        json with_manifest = routes;
        with_manifest["/downloads/korvo-mac/latest.json"] = {
            {"body", json{{"version", c.version}, {"platforms", {{"darwin-x86_64-app", c.entry}}}}.dump()}};
        server->set_routes(with_manifest.dump());
        const std::size_t requests_before = server->requests().size();
        UpdateEnvironment env = environment();
        env.rate_window = std::chrono::seconds(2);
        env.expansion_limits = update::ExpansionLimits{.max_bytes = 2 << 20, .max_entries = 30};
        EXPECT_EQ(install(std::move(env)), c.expected) << c.name;
        EXPECT_EQ(bundle_version(installed), "0.2.1") << c.name;
        EXPECT_TRUE(relaunched_version.empty()) << c.name;
        EXPECT_TRUE(nothing_beside()) << c.name;
        if (c.entry == bad_signature) {
            EXPECT_EQ(server->requests().size(), requests_before + 1) << "more than the manifest was fetched";
        }
        server->set_routes(routes.dump());
    }
}

TEST_F(CommandsTest, AStalledServerDoesNotWedgeTheUpdater) {
    // Once wedged, every later installation was refused as "already being installed".
    const std::string manifest_url = server->base_url() + "/downloads/korvo-mac/latest.json";
    server->set_routes(json{{"/downloads/korvo-mac/latest.json", {{"stall", "before_headers"}}}}.dump());
    UpdateEnvironment env = environment();
    env.stall_limit = std::chrono::milliseconds(800);
    EXPECT_EQ(install(env), "failure: error sending request for url (" + manifest_url + ")");
    server->set_routes(json{{"/downloads/korvo-mac/latest.json", {{"status", 204}}}}.dump());
    EXPECT_EQ(install(env), "failure: Korvo is already up to date.");
}

TEST_F(CommandsTest, RefusesToInstallOutsideAnAppBundle) {
    // Run from a plain folder, the install location would be that whole folder.
    serve_manifest({{"version", "0.3.0"}, {"platforms", {{"darwin-x86_64-app", publish("0.3.0")}}}});
    const fs::path bin = root / "bin";
    write_file(bin / "korvo", "#!/bin/sh\necho 0.2.1\n", fs::perms(0755));
    write_file(bin / "unrelated", "keep me");
    const std::size_t requests_before = server->requests().size();
    UpdateEnvironment env = environment();
    env.executable = bin / "korvo";
    EXPECT_EQ(install(env),
              "failure: Korvo can only update itself when it runs from an app bundle "
              "(<name>.app/Contents/MacOS/); it runs from " +
                  bin.string());
    EXPECT_EQ(server->requests().size(), requests_before) << "something was fetched";
    EXPECT_EQ(read_file(bin / "unrelated"), "keep me");
    EXPECT_TRUE(relaunched_version.empty());
}

TEST_F(CommandsTest, ConcurrentStatusCallsAreIndependent) {
    serve_manifest({{"version", "0.3.0"}, {"url", "https://h/a.tar.gz"}, {"signature", "s"}});
    auto first = std::async(std::launch::async, [&] { return status(); });
    auto second = std::async(std::launch::async, [&] { return status(); });
    EXPECT_EQ(first.get(), R"({"current_version":"0.2.1","available_version":"0.3.0"})");
    EXPECT_EQ(second.get(), R"({"current_version":"0.2.1","available_version":"0.3.0"})");
    EXPECT_EQ(server->requests().size(), 2u);
}

}  // namespace
}  // namespace korvo

namespace korvo {
namespace {

TEST(AdminRunners, HandTheScriptOverAndResumeWithItsOutcome) {
    // The window shell would post to its main thread; here a thread of its own stands in for it.
    std::atomic<int> posted{0};
    auto runner = posted_admin_runner([&](std::function<void()> task) {
        ++posted;
        std::thread(std::move(task)).detach();
    });
    // Not the one accepted statement form: refused before anything runs.
    auto refused = update::testing::run_task(runner("display dialog \"hi\""));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text, "not an administrator shell-script statement");
    EXPECT_EQ(posted, 1);

    auto helper = helper_thread_admin_runner();
    auto also_refused =
        update::testing::run_task(helper("do shell script \"a\" & \"b\" with administrator privileges"));
    ASSERT_FALSE(also_refused);
    EXPECT_EQ(also_refused.error().text, "unescaped quote in the administrator shell-script statement");
}

}  // namespace
}  // namespace korvo
