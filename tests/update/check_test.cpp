// The update check against a loopback HTTPS server with a CA made for the run.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support.hpp"
#include "update/check.hpp"

namespace korvo::update {
namespace {

using namespace testing;
using nlohmann::json;

// The expected text names the app-specific key before the plain one; the "both darwin keys" case
// below shows the same preference when a manifest holds both.
constexpr const char* missing_platform =
    "None of the fallback platforms `[\"darwin-x86_64-app\", \"darwin-x86_64\"]` were found in the response "
    "`platforms` object";

class CheckTest : public ::testing::Test {
  protected:
    void SetUp() override { server = std::make_unique<UpdateServer>(root.path()); }

    // Builds an updater that takes itself for version 0.2.1 unless told otherwise, installed in a
    // bundle path below the test's directory. It trusts the run's CA, without which the loopback
    // server's certificate is refused.
    Updater updater_for(std::vector<std::string> endpoints, const char* version = "0.2.1", bool insecure = false) {
        UpdaterSettings settings;
        settings.endpoints = std::move(endpoints);
        settings.insecure_transport = insecure;
        // A check gets as far as reporting an available version with this text as the key, so the
        // tests here need no real one.
        settings.pubkey = "unused";
        auto updater =
            create_updater(settings, *common::parse_semver(version), root / "Korvo.app/Contents/MacOS/korvo");
        EXPECT_TRUE(updater);
        updater->http.extra_ca_file = test_ca().ca_cert.string();
        return *updater;
    }

    // Nothing, the available version, or the failure text.
    std::string check(const Updater& updater) {
        // The result has two layers: a failed outcome carries an error, while a successful one may
        // still be empty, which means there is nothing to install.
        auto outcome = run_task(check_for_update(updater));
        if (!outcome) return "failure: " + outcome.error().text;
        if (!*outcome) return "none";
        return "available " + (*outcome)->version + " from " + (*outcome)->download_url;
    }

    std::string url(const std::string& path) const { return server->base_url() + path; }

    // Declared before the server, so it is destroyed after it: the server's directory exists for
    // as long as the server does.
    TempDir root;
    std::unique_ptr<UpdateServer> server;
};

// A manifest whose "extra" value is `depth` arrays deep (the manifest object itself is one level more).
std::string nested_under_extra(int depth) {
    // With a depth of 127 the arrays and the object around them make 128 levels, the deepest
    // manifest accepted below; 128 makes 129 and fails.
    return R"({"version": "1.0.0", "url": "https://127.0.0.1/r.tar.gz", "signature": "s", "extra": )" +
           std::string(depth, '[') + std::string(depth, ']') + "}";
}

// A manifest of exactly `size` bytes.
std::string padded_manifest(std::size_t size) {
    std::string text = R"({"version": "1.0.0", "url": "https://127.0.0.1/r.tar.gz", "signature": "s", "pad": ")";
    // The 2 is for the closing quote and brace added on the next line. `size` must be at least the
    // length of the opening text plus 2, since the unsigned subtraction would wrap around
    // otherwise.
    text += std::string(size - text.size() - 2, ' ');
    return text + "\"}";
}

// Sends one answer after another through a single endpoint and compares the whole result text, so
// both the decision and the wording of each failure are pinned down.
TEST_F(CheckTest, AnswersOfOneEndpoint) {
    const std::string archive = "https://127.0.0.1/r.tar.gz";
    const auto manifest = [&](const std::string& version) {
        return json{{"version", version}, {"url", archive}, {"signature", "s"}}.dump();
    };
    struct Case {
        const char* name;
        json route;
        std::string expected;
    };
    // The two large nested bodies fail for different reasons: 500,000 arrays take 1,000,000 bytes,
    // which is under the limit of 1,048,576, so the depth is what fails, while 1,000,000 arrays
    // take 2,000,000 bytes and hit the size limit first. A build suffix makes "0.2.1+1" count as
    // newer than 0.2.1, and "vv1.2.0" loses both letters. The manifest for another platform is
    // older than the running version and still fails over the missing platform, so the platform is
    // looked up before an old version can end in "none".
    const Case cases[] = {
        {"204", {{"status", 204}}, "none"},
        {"404", {{"status", 404}}, "failure: Could not fetch a valid release JSON from the remote"},
        {"500",
         {{"status", 500}, {"body", manifest("9.0.0")}},
         "failure: Could not fetch a valid release JSON from the remote"},
        {"not JSON",
         {{"body", "<html>"}},
         "failure: error decoding response body for url (" + url("/latest.json") + ")"},
        {"empty body", {{"body", ""}}, "failure: error decoding response body for url (" + url("/latest.json") + ")"},
        // Nesting is bounded as JSON readers usually bound it: deeper fails like any body that is not
        // JSON, and is never built (copying it overflowed the worker's stack).
        {"500,000 nested arrays",
         {{"body", std::string(500'000, '[') + std::string(500'000, ']')}},
         "failure: error decoding response body for url (" + url("/latest.json") + ")"},
        {"1,000,000 nested arrays",
         {{"body", std::string(1'000'000, '[') + std::string(1'000'000, ']')}},
         "failure: The release manifest at " + url("/latest.json") + " is larger than 1 MiB"},
        {"100,000 levels under a key",
         {{"body", nested_under_extra(100'000)}},
         "failure: error decoding response body for url (" + url("/latest.json") + ")"},
        {"128 levels", {{"body", nested_under_extra(127)}}, "available 1.0.0 from " + archive},
        {"129 levels",
         {{"body", nested_under_extra(128)}},
         "failure: error decoding response body for url (" + url("/latest.json") + ")"},
        {"body cut off",
         {{"body", manifest("9.0.0")}, {"drop_after", 20}},
         "failure: error decoding response body for url (" + url("/latest.json") + ")"},
        {"300 MB announced",
         {{"generate", {{"size", 300'000'000}}}},
         "failure: The release manifest at " + url("/latest.json") + " is larger than 1 MiB"},
        {"300 MB unannounced",
         {{"generate", {{"size", 300'000'000}, {"announce", false}}}},
         "failure: The release manifest at " + url("/latest.json") + " is larger than 1 MiB"},
        {"1 MiB exactly", {{"body", padded_manifest(1 << 20)}}, "available 1.0.0 from " + archive},
        {"headers without end",
         {{"endless_headers", true}},
         "failure: error sending request for url (" + url("/latest.json") + ")"},
        {"1 MiB and a byte",
         {{"body", padded_manifest((1 << 20) + 1)}},
         "failure: The release manifest at " + url("/latest.json") + " is larger than 1 MiB"},
        {"no version", {{"body", R"({"url": "https://h/a", "signature": "s"})"}}, "failure: missing field `version`"},
        {"two-part version",
         {{"body", manifest("1.2")}},
         "failure: unexpected end of input after minor version number"},
        {"leading v", {{"body", manifest("vv1.2.0")}}, "available 1.2.0 from " + archive},
        {"same version", {{"body", manifest("0.2.1")}}, "none"},
        {"older version", {{"body", manifest("0.1.9")}}, "none"},
        {"same version with build", {{"body", manifest("0.2.1+1")}}, "available 0.2.1+1 from " + archive},
        {"newer pre-release", {{"body", manifest("0.3.0-beta.1")}}, "available 0.3.0-beta.1 from " + archive},
        {"own pre-release", {{"body", manifest("0.2.1-beta.1")}}, "none"},
        {"single form without signature",
         {{"body", R"({"version": "1.0.0", "url": "https://h/a"})"}},
         "failure: the `signature` field was not set on the updater response"},
        {"other platform only, older",
         {{"body",
           R"({"version": "0.0.1", "platforms": {"darwin-aarch64": {"url": "https://h/a", "signature": "s"}}})"}},
         std::string("failure: ") + missing_platform},
        {"both darwin keys",
         {{"body", R"({"version": "1.0.0", "platforms": {
              "darwin-x86_64": {"url": "https://h/plain", "signature": "s"},
              "darwin-x86_64-app": {"url": "https://h/app", "signature": "s"}}})"}},
         "available 1.0.0 from https://h/app"},
    };
    // One updater serves all cases; only the route behind its endpoint changes, and it has to be
    // set before the check that reads it.
    const Updater updater = updater_for({url("/latest.json")});
    for (const auto& c : cases) {
        server->set_routes(json{{"/latest.json", c.route}}.dump());
        EXPECT_EQ(check(updater), c.expected) << c.name;
    }
}

// Covers which endpoint decides the result when several are configured, and which failure is
// reported when none of them gives an answer.
TEST_F(CheckTest, WalksTheEndpointsKeepingTheLastFailure) {
    // The test relies on nothing listening on port 1 of the loopback address, so that connecting
    // to it is refused.
    const std::string unreachable = "https://127.0.0.1:1/latest.json";
    server->set_routes(json{
        {"/good", {{"body", R"({"version": "1.0.0", "url": "https://h/a", "signature": "s"})"}}},
        {"/bad", {{"body", R"({"version": "1.0.0", "url": "https://h/a"})"}}},
        {"/missing", {{"status", 404}}},
        {"/nothing", {{"status", 204}}},
        {"/cut", {{"body", R"({"version": "1.0.0", "url": "https://h/a", "signature": "s"})"}, {"drop_after", 10}}},
    }
                           .dump());
    const std::string bad_manifest = "failure: the `signature` field was not set on the updater response";
    const std::string not_sent = "failure: error sending request for url (" + unreachable + ")";
    struct Case {
        std::vector<std::string> endpoints;
        std::string expected;
    };
    // An endpoint that can't be reached or has an unusable manifest is passed over, and its
    // failure is kept until a later one replaces it: /bad and then the unreachable address reports
    // the latter. A 404 replaces nothing, so the unreachable address followed by /missing still
    // reports the connection, and the general text appears when there were only 404s. A 204 ends
    // the walk with "none" although /good comes after it. An endpoint that doesn't form a full URL
    // ends it as well, with a failure.
    const Case cases[] = {
        {{unreachable, url("/good")}, "available 1.0.0 from https://h/a"},
        {{url("/bad"), url("/good")}, "available 1.0.0 from https://h/a"},
        {{unreachable}, not_sent},
        {{unreachable, url("/missing")}, not_sent},
        {{url("/bad"), url("/missing")}, bad_manifest},
        {{unreachable, url("/bad")}, bad_manifest},
        {{url("/bad"), unreachable}, not_sent},
        {{url("/bad"), url("/nothing"), url("/good")}, "none"},
        {{url("/missing"), url("/missing")}, "failure: Could not fetch a valid release JSON from the remote"},
        {{"{{target}}/latest.json", url("/good")}, "failure: relative URL without a base"},
        // A success answer whose body breaks off ends the check: the next endpoint is not asked.
        {{url("/cut"), url("/good")}, "failure: error decoding response body for url (" + url("/cut") + ")"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(check(updater_for(c.endpoints)), c.expected) << ::testing::PrintToString(c.endpoints);
    }

    // The text leaves out why the exchange failed; the failure keeps it as its cause, for the log.
    auto refused = run_task(check_for_update(updater_for({unreachable})));
    // Stops the test here if the check succeeded, because the lines below read the error.
    ASSERT_FALSE(refused);
    ASSERT_TRUE(refused.error().cause);
    EXPECT_EQ(refused.error().cause->text, "Couldn't connect to server");
}

// Placeholders are replaced both in plain braces and in percent-encoded ones, in the path as well
// as in the query. The routes are keyed by the finished paths, and the recorded requests show what
// was really sent.
TEST_F(CheckTest, SubstitutesPlaceholdersAndSendsOurHeaders) {
    server->set_routes(json{{"/x86_64/latest.json?v=0.2.1&t=darwin&b=app", {{"status", 204}}},
                            {"/darwin/app?v=1.0.0%2Bbuild.5", {{"status", 204}}}}
                           .dump());
    EXPECT_EQ(check(updater_for(
                  {url("/%7B%7Barch%7D%7D/latest.json?v={{current_version}}&t={{target}}&b=%7B%7Bbundle_type%7D%7D")})),
              "none");
    // The plus sign of the version has to arrive as %2B, since a bare plus in a query is commonly
    // read as a space.
    EXPECT_EQ(
        check(updater_for({url("/{{target}}/%7B%7Bbundle_type%7D%7D?v=%7B%7Bcurrent_version%7D%7D")}, "1.0.0+build.5")),
        "none");
    const auto requests = server->requests();
    // An assertion rather than an expectation, because both requests are indexed below.
    ASSERT_EQ(requests.size(), 2u);
    const json first = json::parse(requests[0]);
    EXPECT_EQ(first["path"], "/x86_64/latest.json?v=0.2.1&t=darwin&b=app");
    EXPECT_EQ(first["headers"]["Accept"], "application/json");
    // Searching backwards from position 0 can match only at the start, so this tests for the
    // prefix and leaves the version after it open.
    EXPECT_EQ(first["headers"]["User-Agent"].get<std::string>().rfind("korvo-updater/", 0), 0u);
    EXPECT_EQ(json::parse(requests[1])["path"], "/darwin/app?v=1.0.0%2Bbuild.5");
}

TEST_F(CheckTest, VerifiesTheServerAndFollowsRedirects) {
    server->set_routes(json{
        {"/moved", {{"status", 302}, {"headers", {{"Location", "/nothing"}}}}},
        {"/loop", {{"status", 301}, {"headers", {{"Location", "/loop"}}}}},
        {"/nothing", {{"status", 204}}},
    }
                           .dump());
    EXPECT_EQ(check(updater_for({url("/moved")})), "none");
    // At most ten redirects are followed.
    json chain = {{"/hop-0", {{"status", 204}}}};
    // Each hop points to the one below it and /hop-0 answers 204. Starting at /hop-10 thus takes
    // exactly ten redirects, and /hop-11 takes eleven, one too many.
    for (int i = 1; i <= 11; ++i) {
        chain["/hop-" + std::to_string(i)] = {{"status", 307},
                                              {"headers", {{"Location", "/hop-" + std::to_string(i - 1)}}}};
    }
    server->set_routes(chain.dump());
    EXPECT_EQ(check(updater_for({url("/hop-10")})), "none");
    // The failure names the URL that was configured, not the hop at which the check gave up.
    EXPECT_EQ(check(updater_for({url("/hop-11")})),
              "failure: error following redirect for url (" + url("/hop-11") + ")");
    server->set_routes(json{
        {"/loop", {{"status", 301}, {"headers", {{"Location", "/loop"}}}}},
        {"/nothing", {{"status", 204}}},
    }
                           .dump());
    EXPECT_EQ(check(updater_for({url("/loop")})), "failure: error following redirect for url (" + url("/loop") + ")");

    // Without the run's CA the server's certificate is not trusted.
    Updater untrusting = updater_for({url("/nothing")});
    untrusting.http.extra_ca_file.clear();
    EXPECT_EQ(check(untrusting), "failure: error sending request for url (" + url("/nothing") + ")");
    // The same updater and URL now succeed, which shows that the failure before came from the
    // certificate and not from the connection or the route.
    untrusting.http.accept_invalid_certs = true;
    EXPECT_EQ(check(untrusting), "none");
    // The certificate names localhost too.
    EXPECT_EQ(check(updater_for({server->localhost_url() + "/nothing"})), "none");
}

// Plain HTTP is refused both as a configured endpoint and as the target of a redirect from an
// HTTPS one. A second server without TLS records whether anything reached it.
TEST_F(CheckTest, SpeaksOnlyHttps) {
    TempDir plain_root;
    UpdateServer plain(plain_root.path(), /*tls=*/false);
    plain.set_routes(json{{"/nothing", {{"status", 204}}}}.dump());
    server->set_routes(
        json{{"/to-plain", {{"status", 302}, {"headers", {{"Location", plain.base_url() + "/nothing"}}}}}}.dump());
    struct Case {
        const char* name;
        std::string endpoint;
        std::string expected;
    };
    const Case cases[] = {
        {"redirect to http", url("/to-plain"), "failure: error following redirect for url (" + url("/to-plain") + ")"},
        {"http endpoint", plain.base_url() + "/nothing",
         "failure: error sending request for url (" + plain.base_url() + "/nothing)"},
    };
    for (const auto& c : cases) EXPECT_EQ(check(updater_for({c.endpoint})), c.expected) << c.name;
    // This has to stand before the next loop, which does send requests to the plain server.
    EXPECT_TRUE(plain.requests().empty()) << "a request went out over plain HTTP";
    // Where insecure transport is configured, the same answers are followed.
    for (const auto& c : cases) EXPECT_EQ(check(updater_for({c.endpoint}, "0.2.1", true)), "none") << c.name;
    // One request came through the redirect and one from the direct endpoint.
    EXPECT_EQ(plain.requests().size(), 2u);
}

// The limit applies to silence, not to the whole exchange: a server that stops sending is given
// up, while one that keeps sending slowly may take longer than the limit.
TEST_F(CheckTest, GivesUpOnASilentServerButNotOnASlowOne) {
    using namespace std::chrono;
    const milliseconds limit{800};
    const std::string manifest = R"({"version": "1.0.0", "url": "https://h/a", "signature": "s"})";
    SilentListener silent;
    server->set_routes(json{
        {"/before-headers", {{"stall", "before_headers"}}},
        {"/after-headers", {{"body", manifest}, {"stall", 0}}},
        {"/mid-body", {{"body", manifest}, {"stall", 20}}},
        // Never silent for long, but slower in all than the limit: there is no overall time limit.
        {"/slow", {{"body", manifest}, {"pace", {6, 0.2}}}},
    }
                           .dump());
    struct Case {
        std::string endpoint;
        std::string expected;
    };
    // Once the headers have arrived, a stall is reported as a body that could not be decoded;
    // before that, it is reported as a request that could not be sent.
    const auto decoding = [&](const std::string& path) {
        return "failure: error decoding response body for url (" + url(path) + ")";
    };
    const Case cases[] = {
        {silent.base_url() + "/latest.json",
         "failure: error sending request for url (" + silent.base_url() + "/latest.json)"},
        {url("/before-headers"), "failure: error sending request for url (" + url("/before-headers") + ")"},
        {url("/after-headers"), decoding("/after-headers")},
        {url("/mid-body"), decoding("/mid-body")},
        {url("/slow"), "available 1.0.0 from https://h/a"},
    };
    for (const auto& c : cases) {
        Updater updater = updater_for({c.endpoint});
        // The connection limit is lowered together with the silence limit, so whichever of the two
        // ends a case, it does so after 800 ms.
        updater.http.connect_limit = updater.http.silence_limit = limit;
        const auto start = steady_clock::now();
        EXPECT_EQ(check(updater), c.expected) << c.endpoint;
        const auto took = steady_clock::now() - start;
        // A failure must not come before 800 ms, or something other than the limit caused it. The
        // slow success must take at least 1600 ms, which proves that the exchange as a whole went
        // past the limit.
        EXPECT_GE(took, c.expected.starts_with("failure") ? limit : 2 * limit) << c.endpoint;
        // The upper bound of 10.8 s is wide, but still catches a check that hangs on long after
        // the limit.
        EXPECT_LT(took, limit + 10s) << c.endpoint;
    }
}

// Eight threads share one const updater, and each must get the full answer.
TEST_F(CheckTest, ConcurrentChecksAreIndependent) {
    server->set_routes(
        json{{"/latest.json", {{"body", R"({"version": "1.0.0", "url": "https://h/a", "signature": "s"})"}}}}.dump());
    const Updater updater = updater_for({url("/latest.json")});
    std::vector<std::future<std::string>> checks;
    // The async policy forces a thread for each check; under the default policy the calls could be
    // put off until get and run one by one. The lambdas refer to the updater and the fixture, both
    // of which outlive the futures.
    for (int i = 0; i < 8; ++i) checks.push_back(std::async(std::launch::async, [&] { return check(updater); }));
    for (auto& c : checks) EXPECT_EQ(c.get(), "available 1.0.0 from https://h/a");
    // Eight requests show that every check asked the server itself and none reused another's
    // answer.
    EXPECT_EQ(server->requests().size(), 8u);
}

// Follows an executable's path to the place an update would replace, then to the separate question
// of whether an update may be installed there.
TEST(UpdaterCreation, SettingsAndInstallLocation) {
    const auto version = *common::parse_semver("0.2.1");
    UpdaterSettings none;
    auto empty = create_updater(none, version, "/Applications/Korvo.app/Contents/MacOS/korvo");
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error().text, "Updater does not have any endpoints set.");

    UpdaterSettings settings;
    settings.endpoints = {"https://localhost:8444/downloads/korvo-mac/latest.json"};
    struct Case {
        const char* executable;
        const char* location;  // "" for the failure
    };
    // Inside a bundle the location is the .app folder, three levels above the executable;
    // elsewhere it is the executable's own folder. An executable directly under the root, or a
    // bare name without a folder, has no usable location and fails.
    const Case cases[] = {
        {"/Applications/Korvo.app/Contents/MacOS/korvo", "/Applications/Korvo.app"},
        {"/opt/korvo/bin/korvo", "/opt/korvo/bin"},
        {"/korvo", ""},
        {"korvo", ""},
        // Not a bundle (no "<name>.app" around it): its own folder, which an installation then refuses.
        {"/Contents/MacOS/korvo", "/Contents/MacOS"},
    };
    for (const auto& c : cases) {
        auto updater = create_updater(settings, version, c.executable);
        if (*c.location) {
            ASSERT_TRUE(updater) << c.executable;
            EXPECT_EQ(updater->install_location, c.location);
        } else {
            ASSERT_FALSE(updater) << c.executable;
            EXPECT_EQ(updater.error().text, "Failed to determine updater package extract path.");
        }
    }
    // Without a path argument the location comes from the running test program, which sits in no
    // bundle, so its own folder is expected.
    auto running = create_updater(settings, version);
    ASSERT_TRUE(running);
    EXPECT_EQ(running->install_location, running_executable()->parent_path());
    // What ships: https only, 30 s to connect, 30 s of silence.
    EXPECT_TRUE(running->http.https_only);
    EXPECT_EQ(running->http.connect_limit, std::chrono::seconds(30));
    EXPECT_EQ(running->http.silence_limit, std::chrono::seconds(30));

    // Only an executable in <name>.app/Contents/MacOS/ may update itself.
    for (const char* executable :
         {"/Applications/Korvo.app/Contents/MacOS/korvo", "/x/Other Name.app/Contents/MacOS/k"}) {
        auto updater = create_updater(settings, version, executable);
        EXPECT_TRUE(require_app_bundle(*updater)) << executable;
    }
    // Each path misses the pattern in one respect: no bundle at all, no .app ending, no name
    // before .app, an extra folder below MacOS, or the parts in the wrong order. The last one
    // leads to a proper bundle folder but is refused because of the dots in it, so the path is
    // judged as written.
    for (const char* executable :
         {"/opt/korvo/bin/korvo", "/x/Korvo/Contents/MacOS/korvo", "/x/.app/Contents/MacOS/korvo",
          "/x/Korvo.app/Contents/MacOS/sub/korvo", "/x/Contents/MacOSX/Korvo.app/korvo",
          "/x/Korvo.app/Contents/MacOS/../MacOS/korvo"}) {
        auto updater = create_updater(settings, version, executable);
        // Creating the updater works even for these paths; the refusal comes from
        // require_app_bundle alone.
        ASSERT_TRUE(updater) << executable;
        auto refused = require_app_bundle(*updater);
        ASSERT_FALSE(refused) << executable;
        EXPECT_EQ(refused.error().text,
                  "Korvo can only update itself when it runs from an app bundle "
                  "(<name>.app/Contents/MacOS/); it runs from " +
                      fs::path(executable).parent_path().string())
            << executable;
    }
}

// One endpoint with another scheme is enough to refuse the settings, unless insecure transport is
// switched on.
TEST(UpdaterSettingsTest, EnforcesHttpsAndNeedsAnEndpoint) {
    UpdaterSettings settings;
    settings.endpoints = {"https://localhost:8444/downloads/korvo-mac/latest.json"};
    settings.pubkey = "a2V5";
    EXPECT_TRUE(check_endpoint_schemes(settings));

    const char* refused = "The configured updater endpoint must use a secure protocol like `https`.";
    for (const char* endpoint : {"http://localhost:8444/latest.json", "HTTPS-ish://x/", "ftp://h/x", "not a url"}) {
        // The good endpoint comes first, so the refusal shows that the check looks beyond the
        // first entry. "HTTPS-ish" shows that the whole scheme is compared and not just its
        // beginning, and text that is no URL gets the same message.
        settings.endpoints = {"https://localhost/ok", endpoint};
        auto verdict = check_endpoint_schemes(settings);
        ASSERT_FALSE(verdict) << endpoint;
        EXPECT_EQ(verdict.error().text, refused);
    }
    settings.endpoints = {"HTTPS://localhost/upper-case-is-still-https"};
    EXPECT_TRUE(check_endpoint_schemes(settings));
    settings.endpoints = {"http://localhost:8444/latest.json"};
    // The same kind of http endpoint that was refused above passes once this is set.
    settings.insecure_transport = true;
    EXPECT_TRUE(check_endpoint_schemes(settings));

    // Nothing configured: the updater cannot be created.
    auto updater = create_updater(UpdaterSettings{}, *common::parse_semver("0.2.1"),
                                  "/Applications/Korvo.app/Contents/MacOS/korvo");
    ASSERT_FALSE(updater);
    EXPECT_EQ(updater.error().text, "Updater does not have any endpoints set.");
}

}  // namespace
}  // namespace korvo::update
