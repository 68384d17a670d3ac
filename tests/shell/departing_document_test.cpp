// Pages that try to call in the name of the page that replaces them, or of an origin they do not
// have. Each row is one attack made by a real page in a real web view; none may reach a command.
#include <gtest/gtest.h>

#include <glib.h>

#include <string>
#include <vector>

#include "bridge_harness.hpp"

namespace bridgetest {
namespace {

using nlohmann::json;

const std::string foreign = "https://127.0.0.1:8443";
const std::string no_longer_shown = "Command attack was called from a document that is no longer shown";
const std::string refused = "Command attack not allowed";
// The web app, by the calling document's own address and origin.
bool web_app_document(const shell::Invocation& call) {
    return call.origin.page_url.starts_with(std::string(web_app) + "/") && call.origin.page_origin == web_app;
}

std::string escaped(const std::string& text) {
    char* out = g_uri_escape_string(text.c_str(), nullptr, false);
    std::string result = out;
    g_free(out);
    return result;
}

// The next address: a web-app page whose body comes 1.5 s after its headers, so the frame has
// committed it while the leaving document still runs.
const std::string slow_web_app_page = std::string(web_app) + "/slow/next?ms=1500";

struct Attack {
    const char* name;
    std::string frame;                  // what the web app's page frames
    std::string sandbox;                // the frame's sandbox attribute, if any
    bool nested = false;                // the attacker's own child frame calls, the attacker sends it on
    std::vector<std::string> refusals;  // what the attacker's calls may get
};

std::string attacker(const std::string& on) { return foreign + "/attacker.html?on=" + on; }

class DepartingDocument : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { server = new PageServer(); }
    static void TearDownTestSuite() { delete server; }
    static PageServer* server;
};
PageServer* DepartingDocument::server = nullptr;

TEST_F(DepartingDocument, NoDocumentCallsInAnotherDocumentsName) {
    const std::vector<Attack> attacks = {
        {"pagehide of a framed foreign page", attacker("pagehide"), "", false, {no_longer_shown}},
        {"capture-phase pagehide", attacker("pagehide-capture"), "", false, {no_longer_shown}},
        {"visibilitychange", attacker("visibilitychange"), "", false, {no_longer_shown}},
        {"unload", attacker("unload"), "", false, {no_longer_shown}},
        // Before the next page commits the frame still shows the attacker: judged as itself.
        {"beforeunload", attacker("beforeunload"), "", false, {refused}},
        {"timer running while the next page streams in", attacker("timer"), "", false, {refused, no_longer_shown}},
        {"pagehide of a foreign page's own child frame",
         foreign + "/attacker.html?child=" + escaped(attacker("pagehide")),
         "",
         true,
         {no_longer_shown}},
        // Opaque origins at the web app's own address: the rule is for the web app's origin.
        {"sandboxed frame at the web app's address",
         std::string(web_app) + "/caller.html",
         "allow-scripts",
         false,
         {refused}},
        {"page served with a CSP sandbox", std::string(web_app) + "/sandboxed/caller.html", "", false, {refused}},
    };
    for (const Attack& attack : attacks) {
        SCOPED_TRACE(attack.name);
        Harness harness(web_app_document);
        const bool leaves = attack.sandbox.empty() && attack.frame.find("caller.html") == std::string::npos;
        std::string host = std::string(web_app) + "/attack_host.html?frame=" + escaped(attack.frame);
        if (!attack.sandbox.empty()) host += "&sandbox=" + attack.sandbox;
        if (attack.nested) host += "&nested=1";
        if (leaves) host += "&next=" + escaped(slow_web_app_page);
        harness.open("main", host);
        const json r = harness.wait_report("attack");
        EXPECT_EQ(r["ready"], true);
        EXPECT_EQ(r["arrived"], leaves);
        EXPECT_TRUE(harness.carried_out.empty()) << "carried out for " << harness.carried_out.front().page_url;
        ASSERT_FALSE(r["seen"].empty()) << "the attacker's calls got no answer at all";
        for (const json& outcome : r["seen"]) {
            EXPECT_EQ(outcome["ok"], false) << outcome;
            const std::string text = outcome.value("value", "");
            EXPECT_NE(std::find(attack.refusals.begin(), attack.refusals.end(), text), attack.refusals.end())
                << outcome;
        }
        // Whatever reached the gate came with the caller's own address and origin.
        for (const SeenCall& call : harness.seen) {
            if (call.command != "attack") continue;
            if (attack.sandbox.empty() && attack.frame.starts_with(foreign))
                EXPECT_TRUE(call.origin.page_url.starts_with(foreign));
            else
                EXPECT_EQ(call.origin.page_origin, "null") << call.origin.page_url;
        }
    }
}

TEST_F(DepartingDocument, AForeignTopLevelPageCannotCallAsTheWebAppThatReplacesIt) {
    for (const char* on : {"pagehide", "visibilitychange", "unload", "timer"}) {
        SCOPED_TRACE(on);
        Harness harness(web_app_document);
        harness.open("main", attacker(on) + "&go=" + escaped(slow_web_app_page));
        EXPECT_EQ(harness.wait_report("slow arrived"), slow_web_app_page);
        // Late calls of the attacker have had time to arrive.
        harness.run_until([start = g_get_monotonic_time()] { return g_get_monotonic_time() - start > 300000; });
        EXPECT_TRUE(harness.carried_out.empty()) << "carried out for " << harness.carried_out.front().page_url;
        for (const SeenCall& call : harness.seen) {
            if (call.command == "attack") {
                EXPECT_TRUE(call.origin.page_url.starts_with(foreign)) << call.origin.page_url;
            }
        }
    }
}

TEST_F(DepartingDocument, APageShownAgainFromTheBackForwardCacheCallsAsItself) {
    Harness harness(web_app_document);
    harness.open("main", std::string(web_app) + "/cached/history_a.html");
    const json own = {{"ok", true}, {"value", std::string(web_app) + "/cached/history_a.html"}};
    EXPECT_EQ(harness.wait_report("first visit"), own);
    EXPECT_EQ(harness.wait_report("second page"),
              json({{"ok", true}, {"value", std::string(web_app) + "/cached/history_b.html"}}));
    EXPECT_EQ(harness.wait_report("shown again"), json({{"persisted", true}, {"whoami", own}}));
}

TEST_F(DepartingDocument, CallsOfAFrameThatGoesWhileTheyWaitSettleOnce) {
    for (const char* then : {"remove", "navigate"}) {
        SCOPED_TRACE(then);
        Harness harness(web_app_document);
        harness.open("main", std::string(web_app) + "/settle_host.html?then=" + then);
        const json settled = harness.wait_report("settled");
        ASSERT_EQ(settled.size(), 20u) << settled;
        for (int i = 0; i < 20; ++i) EXPECT_EQ(settled[i], json({{"i", i}, {"ok", true}})) << settled[i];
    }
}

}  // namespace
}  // namespace bridgetest
