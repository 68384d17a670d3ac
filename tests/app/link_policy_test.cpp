// The link policy and the system opener of the real application: what stays in the window, what goes to
// the browser, and exactly what the opener receives. Runs under with_opener.sh, which records the
// opener's calls instead of opening anything.
#include <sys/mount.h>

#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include <nlohmann/json.hpp>

#include "app_harness.hpp"
#include "page_pointer.hpp"
#include "opener_record.hpp"
#include "common/log.hpp"
#include "korvo/launch_url.hpp"
#include "korvo/main_window.hpp"

namespace apptest {
namespace {

TEST(LinkPolicy, NewWindowRequestsOpenOnlyWebAddressesInTheBrowserAndNeverAWindow) {
    REQUIRE_RECORDING_OPENER();
    PageServer server;
    run_application([](Driver& d) {
        ASSERT_TRUE(d.wait_for_page());
        // A link with a target of its own, clicked with the pointer.
        click_element(d, "blank-https");
        ASSERT_TRUE(wait_for_calls(1));
        EXPECT_EQ(opener_calls()[0], (Call{"https://example.com/b"}));

        // Scripts opening windows; only the web addresses reach the opener, serialised by the parser.
        ASSERT_TRUE(
            d.eval("document.getElementById('blank-mailto').click();"
                   "window.open('mailto:someone@example.com');"
                   "window.open();"
                   "window.open('about:blank');"
                   "window.open('data:text/html,hi');"
                   "window.open('file:///etc/hostname');"
                   "window.open('HTTPS://EX%41MPLE.com/a/../b');"
                   "window.open('http://Example.COM:80/x y?q=1#f');"));
        ASSERT_TRUE(wait_for_calls(3));
        std::this_thread::sleep_for(std::chrono::milliseconds(500));  // room for a wrong extra call to show
        auto calls = opener_calls();
        std::sort(calls.begin(), calls.end());  // two openers started together may finish in either order
        EXPECT_EQ(calls,
                  (std::vector<Call>{
                      {"http://example.com/x%20y?q=1#f"}, {"https://example.com/b"}, {"https://example.com/b"}}));
        d.on_main([&] { EXPECT_EQ(d.app().windows().size(), 1u); });
        // The page that asked stays where it was.
        EXPECT_EQ(d.eval("location.href").value_or(""), "\"https://localhost:8443/\"");
    });
}

TEST(LinkPolicy, LocalFileNavigationsAreRefusedAndThePageStays) {
    REQUIRE_RECORDING_OPENER();
    PageServer server;
    run_application([](Driver& d) {
        ASSERT_TRUE(d.wait_for_page());
        ASSERT_TRUE(d.eval("window.marker = 'still here'"));
        d.on_main([&] { (void)d.app().get_window("main")->webview()->navigate("file:///etc/hostname"); });
        // Then a navigation that is allowed, inside the page: the refused one left nothing behind it.
        ASSERT_TRUE(d.eval("location.hash = 'after'"));
        ASSERT_TRUE(d.wait_until([&] {
            return d.app().get_window("main")->webview()->url().value_or("") == "https://localhost:8443/#after";
        }));
        EXPECT_EQ(d.eval("window.marker").value_or(""), "\"still here\"");
        EXPECT_TRUE(opener_calls().empty());
    });
}

TEST(LaunchUrl, HandsTheAddressUnchangedAsTheOnlyArgument) {
    REQUIRE_RECORDING_OPENER();
    const std::vector<std::string> addresses = {
        "https://example.com/a b/c d",
        "x'; touch /tmp/pwned; echo \"$(id)\" `id` | cat > /tmp/f & *?[a] ~ \\ \t\n end",
        "--help",
        "x-apple.systempreferences:com.apple.preference.notifications",
    };
    for (size_t i = 0; i < addresses.size(); ++i) {
        korvo::launch_url(addresses[i]);
        ASSERT_TRUE(wait_for_calls(i + 1));
    }
    auto calls = opener_calls();
    ASSERT_EQ(calls.size(), addresses.size());
    for (size_t i = 0; i < addresses.size(); ++i) EXPECT_EQ(calls[i], Call{addresses[i]});
    EXPECT_FALSE(std::filesystem::exists("/tmp/pwned"));
}

TEST(LaunchUrl, AnOpenerThatCannotStartIsLoggedAndNothingElse) {
    REQUIRE_RECORDING_OPENER();
    // This process's own mount namespace: the opener becomes a file that cannot be executed.
    ASSERT_EQ(mount("/dev/null", "/usr/bin/xdg-open", nullptr, MS_BIND, nullptr), 0);
    auto sink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(16);
    sink->set_pattern("%l|%v");
    common::log::logger()->sinks().push_back(sink);

    korvo::launch_url("https://example.com/");

    common::log::logger()->sinks().pop_back();
    EXPECT_EQ(sink->last_formatted(),
              (std::vector<std::string>{"warning|could not open https://example.com/: Permission denied\n"}));
    EXPECT_TRUE(opener_calls().empty());
}

TEST(MainWindow, CapabilityObjectIsThereBeforeThePageAndFrozenInTheTopFrameOnly) {
    ASSERT_EQ(korvo::capability_script.size(), 123u);
    PageServer server;
    run_application([](Driver& d) {
        ASSERT_TRUE(d.wait_for_page());
        const auto expected = nlohmann::json::parse(
            R"({"present":true,"frozen":true,"keys":["canSendNotifications","canUpdateItself","opensLinksInBrowser"],"values":[true,true,true]})");
        auto saw = [&] { return nlohmann::json::parse(d.eval("window.firstScriptSaw").value_or("null")); };
        EXPECT_EQ(saw(), expected);
        EXPECT_EQ(d.eval("document.getElementById('sub').contentWindow.frameSaw").value_or(""), "\"undefined\"");
        // Frozen: writes, additions and deletions change nothing.
        EXPECT_EQ(
            d.eval(
                 "(() => { const o = window.__KORVO_MAC_APP__; o.canUpdateItself = false; o.extra = 1;"
                 " delete o.opensLinksInBrowser; return [o.canUpdateItself, 'extra' in o, o.opensLinksInBrowser]; })()")
                .value_or(""),
            "[true,false,true]");
        // Every document of the top frame gets it again: a reload and a navigation.
        ASSERT_TRUE(d.eval("window.loadedAt = 0; location.reload()"));
        ASSERT_TRUE(d.wait_for_script("window.loadedAt > 0", "true"));
        EXPECT_EQ(saw(), expected);
        ASSERT_TRUE(d.eval("location.href = '/second.html'"));
        ASSERT_TRUE(d.wait_for_script("window.secondPage === true", "true"));
        EXPECT_EQ(saw(), expected);
    });
}

}  // namespace
}  // namespace apptest
