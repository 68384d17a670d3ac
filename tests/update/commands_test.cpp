// The two update commands end to end: a bundle in a temporary directory, the loopback server, a
// release archive made with GNU tar and signed by minisign, and a relaunch stand-in that starts the
// executable the replaced bundle names.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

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
        fs::create_directories(root / "tmp");
    }

    UpdateEnvironment environment() {
        UpdateEnvironment env;
        env.current_version = "0.2.1";
        env.updater_settings = {{"endpoints", {server->base_url() + "/downloads/korvo-mac/latest.json"}},
                                {"pubkey", key.public_key_base64()}};
        env.executable = installed / "Contents" / "MacOS" / "korvo";
        env.extra_ca_file = test_ca().ca_cert.string();
        env.temp_dir = root / "tmp";
        env.relaunch = [this] { relaunched_version = bundle_version(installed); };
        return env;
    }

    // Publishes a release of `version` whose bundle runs `executable`; returns its manifest entry.
    json publish(const std::string& version, const std::string& executable = "korvo",
                 const MinisignKey* signer = nullptr) {
        const fs::path build = root / ("build-" + version);
        make_bundle(build, version, "Korvo.app", executable);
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
    EXPECT_TRUE(fs::is_empty(root / "tmp"));
}

TEST_F(CommandsTest, RefusesAReleaseSignedWithAnotherKey) {
    MinisignKey stranger(root / "stranger");
    serve_manifest({{"version", "0.3.0"},
                    {"url", publish("0.3.0", "korvo", &stranger)["url"]},
                    {"signature", publish("0.3.0", "korvo", &stranger)["signature"]}});
    EXPECT_EQ(install(), "failure: The signature was created with a different key than the one provided");
    EXPECT_EQ(bundle_version(installed), "0.2.1");
    EXPECT_TRUE(relaunched_version.empty());
    EXPECT_TRUE(fs::is_empty(root / "tmp"));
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
    EXPECT_TRUE(fs::is_empty(root / "tmp"));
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
    EXPECT_EQ(refused.error(), "not an administrator shell-script statement");
    EXPECT_EQ(posted, 1);

    auto helper = helper_thread_admin_runner();
    auto also_refused =
        update::testing::run_task(helper("do shell script \"a\" & \"b\" with administrator privileges"));
    ASSERT_FALSE(also_refused);
    EXPECT_EQ(also_refused.error(), "unescaped quote in the administrator shell-script statement");
}

}  // namespace
}  // namespace korvo
