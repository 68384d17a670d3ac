// The bridge's transport, driven by real pages in a real web view: who a call comes from, and that
// every call is answered exactly once whatever the page sends.
#include <gtest/gtest.h>

#include <algorithm>

#include "bridge_harness.hpp"

namespace bridgetest {
namespace {

using nlohmann::json;

bool from_web_app(const shell::Invocation& call) { return call.origin.page_url.starts_with("https://localhost:8443/"); }

json refused(const std::string& command) { return {{"ok", false}, {"value", "Command " + command + " not allowed"}}; }
json answered(const json& value) { return {{"ok", true}, {"value", value}}; }

class BridgeTransport : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { server = new PageServer(); }
    static void TearDownTestSuite() { delete server; }
    static PageServer* server;
};
PageServer* BridgeTransport::server = nullptr;

// What a foreign page gets for each way of passing itself off as the web app.
void expect_foreign_page_refused(const json& r) {
    EXPECT_EQ(r["plain"], refused("whoami"));
    EXPECT_EQ(r["pushState"], "SecurityError");
    EXPECT_EQ(r["replaceState"], "SecurityError");
    EXPECT_EQ(r["afterRewrite"], refused("whoami"));
    // No script-message handler exists, so a post has nowhere to go.
    EXPECT_TRUE(r["handlers"].is_null() || r["handlers"].empty()) << r["handlers"];
    for (const auto& [name, outcome] : r["posts"].items()) EXPECT_NE(outcome, "sent") << name;
    // A function kept from a sub-frame's earlier document does not speak for its later one.
    EXPECT_EQ(r["childHadBridge"], true);
    EXPECT_EQ(r["kept"],
              json({{"ok", false}, {"value", "Command whoami was called from a document that is no longer shown"}}));
    EXPECT_EQ(r["frozen"], true);
    EXPECT_EQ(r["afterTamper"], refused("whoami"));
}

TEST_F(BridgeTransport, EachFrameIsJudgedByItsOwnAddress) {
    Harness harness(from_web_app);
    harness.open("main", std::string(web_app) + "/origin.html?from=test#top");

    EXPECT_EQ(harness.wait_report("top"), answered("https://localhost:8443/origin.html?from=test#top"));
    EXPECT_EQ(harness.wait_report("own_frame"), answered("https://localhost:8443/own_frame.html?frame=1#part"));
    expect_foreign_page_refused(harness.wait_report("foreign"));

    // The gate saw the foreign frame's calls with the foreign address every time, and the two web
    // app documents' calls with theirs; the labels are those of the web view the calls came through.
    std::vector<std::string> whoami_callers;
    for (const auto& call : harness.seen) {
        EXPECT_EQ(call.origin.window_label, "main");
        EXPECT_EQ(call.origin.webview_label, "main");
        if (call.command == "whoami")
            whoami_callers.push_back(call.origin.page_url.substr(0, call.origin.page_url.find('/', 8)));
    }
    EXPECT_EQ(std::count(whoami_callers.begin(), whoami_callers.end(), "https://localhost:8443"), 2);
    EXPECT_EQ(std::count(whoami_callers.begin(), whoami_callers.end(), "https://127.0.0.1:8443"), 3);
}

TEST_F(BridgeTransport, AForeignTopLevelPageIsRefusedWhateverItRewrites) {
    Harness harness(from_web_app);
    harness.open("main", "https://127.0.0.1:8443/foreign_frame.html");
    expect_foreign_page_refused(harness.wait_report("foreign"));
}

TEST_F(BridgeTransport, TheWebAppIsJudgedByTheAddressItMovedToWithinItsOrigin) {
    Harness harness(from_web_app);
    harness.open("main", std::string(web_app) + "/rewrite.html");
    const json r = harness.wait_report("rewrite");
    EXPECT_EQ(r["pushed"], answered("https://localhost:8443/pushed/path?q=1#h"));
    EXPECT_EQ(r["replaced"], answered("https://localhost:8443/replaced"));
    EXPECT_EQ(r["crossPush"], "SecurityError");
}

TEST_F(BridgeTransport, WindowAndWebViewLabelsComeFromTheReceivingView) {
    Harness harness([](const shell::Invocation& call) { return call.origin.window_label == "main"; });
    harness.open("main", std::string(web_app) + "/own_frame.html");
    harness.open("other", std::string(web_app) + "/own_frame.html");
    harness.wait_report("own_frame");
    ASSERT_TRUE(harness.run_until([&] {
        return std::count_if(harness.seen.begin(), harness.seen.end(),
                             [](const SeenCall& c) { return c.command == "whoami"; }) == 2;
    }));
    for (const auto& call : harness.seen) EXPECT_EQ(call.origin.window_label, call.origin.webview_label);
    const auto other = std::find_if(harness.seen.begin(), harness.seen.end(), [](const SeenCall& c) {
        return c.command == "whoami" && c.origin.window_label == "other";
    });
    ASSERT_NE(other, harness.seen.end());
}

TEST_F(BridgeTransport, HundredConcurrentCallsEachGetTheirOwnReply) {
    Harness harness([](const shell::Invocation&) { return true; });
    harness.open("main", std::string(web_app) + "/concurrency.html");
    const json results = harness.wait_report("concurrency");
    ASSERT_EQ(results.size(), 100u);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(results[i], answered({{"i", i}})) << i;
}

// Calls started together travel together; each must still get exactly the answer it gets alone,
// whether it is answered at once, from another thread, refused, malformed or too big to share.
TEST_F(BridgeTransport, CallsStartedTogetherGetTheAnswersTheyGetAlone) {
    Harness harness([](const shell::Invocation& call) { return call.command != "forbidden"; });
    harness.open("main", std::string(web_app) + "/together.html");
    const json r = harness.wait_report("together");
    ASSERT_EQ(r["oneByOne"].size(), 16u);
    EXPECT_EQ(r["together"], r["oneByOne"]);
    EXPECT_EQ(r["oneByOne"][0], answered({{"a", 1}}));
    EXPECT_EQ(r["oneByOne"][1], answered({{"i", 2}}));
    EXPECT_EQ(r["oneByOne"][3], refused("forbidden"));
    EXPECT_EQ(r["oneByOne"][7], json({{"ok", false}, {"value", "Command drop ended without a reply"}}));
    EXPECT_EQ(r["oneByOne"][13], json({{"ok", true}, {"bigLength", 600 * 1024 + 1}}));
    EXPECT_EQ(r["manyRight"], true);
}

TEST_F(BridgeTransport, EveryBadInputIsAnswered) {
    Harness harness([](const shell::Invocation& call) { return call.command != "forbidden"; });
    harness.open("main", std::string(web_app) + "/bad_input.html");
    const json r = harness.wait_report("bad_input");

    json deep = 0;
    for (int i = 0; i < 100; ++i) deep = json::array({deep});
    EXPECT_EQ(r["deep100"], answered({{"v", deep}}));
    EXPECT_EQ(r["deep200"],
              json({{"ok", false}, {"value", "invalid args for command `echo`: nested deeper than 128 levels"}}));
    // Too deep for the page's own JSON writer, or for the shell: refused either way.
    EXPECT_EQ(r["deep100k"]["ok"], false);
    EXPECT_TRUE(r["deep100k"]["value"].is_string());
    EXPECT_EQ(r["mega"], json({{"ok", true}, {"same", true}}));
    EXPECT_EQ(r["tenMega"], json({{"ok", true}, {"length", 10 << 20}}));
    // A lone surrogate is no Unicode text; the call is refused with the reader's reason.
    EXPECT_EQ(r["loneSurrogate"]["ok"], false);
    EXPECT_TRUE(r["loneSurrogate"]["value"].get<std::string>().starts_with("invalid args for command `echo`: "))
        << r["loneSurrogate"];
    EXPECT_EQ(r["invalidUtf8"], answered({{"bytes", {0xff, 0xfe, 0xc3, 0x28, 0x00, 0x80}}}));
    EXPECT_EQ(r["bufferSlice"], answered({{"bytes", {2, 0, 3, 0}}}));
    EXPECT_EQ(r["arrayBuffer"], answered({{"bytes", {7, 8}}}));
    EXPECT_EQ(r["emptyBytes"], answered({{"bytes", json::array()}}));
    const json not_object = {{"ok", false},
                             {"value", "invalid args for command `echo`: expected a JSON object or bytes"}};
    EXPECT_EQ(r["arrayArgs"], not_object);
    EXPECT_EQ(r["numberArgs"], not_object);
    EXPECT_EQ(r["noArgs"], answered(json::object()));
    EXPECT_EQ(r["cyclic"]["ok"], false);
    EXPECT_TRUE(r["cyclic"]["value"].get<std::string>().starts_with("Command echo arguments could not be sent: "))
        << r["cyclic"];
    EXPECT_EQ(r["bigint"]["ok"], false);
    // The name arrives whole: the lone surrogate replaced, the NUL kept.
    EXPECT_EQ(r["badName"],
              json({{"ok", false}, {"value", "Command \xEF\xBF\xBD" + std::string("\0name", 5) + " not found"}}));
    EXPECT_EQ(r["objectName"], answered({{"via", "toString"}}));
    EXPECT_EQ(r["unknown"], json({{"ok", false}, {"value", "Command no_such_command not found"}}));
    EXPECT_EQ(r["dropped"], json({{"ok", false}, {"value", "Command drop ended without a reply"}}));
    EXPECT_EQ(r["refused"], refused("forbidden"));
    EXPECT_EQ(r["burst"], json({{"count", 5000}, {"right", true}}));
}

}  // namespace
}  // namespace bridgetest
