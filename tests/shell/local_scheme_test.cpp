// Web views of the generic shell: the local scheme serving the asset table (Brotli-decoded), the
// navigation handler for the top frame and sub-frames, document-start scripts per frame choice, and
// timers that keep their rate while the window is hidden.
#include <brotli/encode.h>

#include <gtest/gtest.h>

#include <charconv>

#include <algorithm>
#include <future>
#include <mutex>
#include <thread>

#include "shell/app.hpp"
#include "shell_driver.hpp"

namespace {

using namespace std::chrono_literals;

// The buffer starts at Brotli's worst-case bound plus 64 spare bytes. `size` goes in as the
// capacity and comes back as the bytes written, so the resize leaves just the compressed stream.
std::vector<std::uint8_t> brotli(const std::string& plain) {
    std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(plain.size()) + 64);
    size_t size = out.size();
    BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, plain.size(),
                          reinterpret_cast<const std::uint8_t*>(plain.data()), &size, out.data());
    out.resize(size);
    return out;
}

// The inline script runs while the head is parsed, so `seenAtStart` shows "number" only for a
// global set by a document-start script that ran before it, and "undefined" otherwise. The iframe
// gives the navigation handler a sub-frame load to see.
const std::string index_page = R"(<!doctype html><html><head><meta charset="utf-8"><title>Local</title>
<script>window.seenAtStart = [typeof window.__top_only, typeof window.__everywhere];</script></head>
<body><p id="text">served from the table</p><iframe id="sub" src="app://localhost/frame.html"></iframe></body></html>)";
const std::string frame_page = R"(<!doctype html><html><head><script>
window.seenAtStart = [typeof window.__top_only, typeof window.__everywhere];</script></head><body>frame</body></html>)";

struct Fixture {
    std::vector<std::uint8_t> index_stored = brotli(index_page);
    std::string frame_stored = frame_page;
    // Guards `navigations`, which the navigation handler appends to and the test body sorts and
    // compares.
    std::mutex seen_lock;
    std::vector<std::string> navigations;

    shell::Context context() {
        shell::Context context;
        context.info = {.name = "Shell test", .version = "1.0.0", .identifier = "org.example.shell.webviewtest"};
        context.assets["/index.html"] = {"text/html", shell::AssetEncoding::brotli, index_stored};
        // This entry is made from a pointer and a length into `frame_stored`. Both tests declare
        // the fixture ahead of the run, so the bytes stay in place until it has ended.
        context.assets["/frame.html"] = {
            "text/html",
            shell::AssetEncoding::identity,
            {reinterpret_cast<const std::uint8_t*>(frame_stored.data()), frame_stored.size()}};
        return context;
    }
};

using shelltest::eval;
using shelltest::on_main;
using shelltest::run;
using shelltest::wait_for;

TEST(WebView, LocalSchemeServesTheTableAndTheHandlerSeesEveryFrameAndScriptsRunWhereAsked) {
    Fixture fixture;
    shell::Builder builder;
    builder.setup([&](shell::App& app) -> common::result<void> {
        shell::WindowConfig config;
        config.label = "local";
        config.create_at_startup = false;
        auto window = shell::WindowBuilder::from_config(app, config);
        if (!window) return common::fail(window.error());
        // Scripts and handler are set before `build()`, so they already apply to the window's
        // first load, which the expected list of navigations includes.
        window->initialization_script({"window.__top_only = 1;", shell::ScriptFrames::top_frame_only})
            .initialization_script({"window.__everywhere = 1;", shell::ScriptFrames::all_frames})
            .on_navigation([&](const webstd::Url& url) {
                // The address is recorded before the decision, so a refused navigation appears in
                // the list too.
                std::lock_guard lock(fixture.seen_lock);
                fixture.navigations.push_back(url.href());
                return url.pathname() != "/refused.html";
            });
        auto built = window->build();
        if (!built) return common::fail(built.error());
        return {};
    });
    run(builder, fixture.context(), [&](shell::App& app) {
        // A view's first, empty document can also report "complete"; asking for the `text` element
        // as well makes the wait end on the real page. Its load includes the iframe, whose window
        // is read below.
        ASSERT_TRUE(
            wait_for(app, "local", "document.readyState === 'complete' && !!document.getElementById('text')", "true"));
        // Results come back as JSON text, hence the quotes inside the expected string.
        EXPECT_EQ(eval(app, "local", "document.getElementById('text').textContent").value_or(""),
                  "\"served from the table\"");
        EXPECT_EQ(eval(app, "local", "window.seenAtStart").value_or(""), R"(["number","number"])");
        // The sub-frame got the all-frames script but not the top-frame one.
        EXPECT_EQ(eval(app, "local", "document.getElementById('sub').contentWindow.seenAtStart").value_or(""),
                  R"(["undefined","number"])");
        // The fetch ends later, so its status is parked in `window.missing` and polled for; the
        // trailing 0 gives the script a plain value instead of a promise.
        ASSERT_TRUE(
            eval(app, "local", "fetch('app://localhost/missing.html').then(r => window.missing = r.status); 0"));
        EXPECT_TRUE(wait_for(app, "local", "window.missing", "404"));

        // A refused navigation leaves the page where it was.
        ASSERT_TRUE(eval(app, "local", "window.marker = 1; location.href = 'app://localhost/refused.html'"));
        // A hash change stays in the same document, so it leaves `window.marker` alone; a page
        // loaded in its place would have a fresh window without the marker.
        ASSERT_TRUE(eval(app, "local", "location.hash = 'later'"));
        ASSERT_TRUE(wait_for(app, "local", "location.hash", "\"#later\""));
        EXPECT_EQ(eval(app, "local", "window.marker").value_or(""), "1");
        std::lock_guard lock(fixture.seen_lock);
        // Sorted so that the comparison does not depend on the order in which the frames
        // navigated. The hash change counts as a navigation, while the fetch of missing.html does
        // not.
        std::sort(fixture.navigations.begin(), fixture.navigations.end());
        EXPECT_EQ(fixture.navigations,
                  (std::vector<std::string>{"app://localhost/frame.html", "app://localhost/index.html",
                                            "app://localhost/index.html#later", "app://localhost/refused.html"}));
    });
}

// With throttling disabled, a hidden window's page runs its timers at their rate: 100 ms timers over
// two seconds fire far more often than the once a second of a throttled page.
TEST(WebView, HiddenWindowKeepsItsTimersRunning) {
    Fixture fixture;
    shell::Builder builder;
    builder.setup([&](shell::App& app) -> common::result<void> {
        shell::WindowConfig config;
        config.label = "timers";
        config.background_throttling = shell::BackgroundThrottling::disabled;
        auto window = shell::WindowBuilder::from_config(app, config);
        if (!window) return common::fail(window.error());
        auto built = window->build();
        if (!built) return common::fail(built.error());
        return {};
    });
    run(builder, fixture.context(), [&](shell::App& app) {
        // The first document of a new view is the empty one; wait for the page itself.
        ASSERT_TRUE(wait_for(app, "timers", "location.protocol", "\"app:\""));
        ASSERT_TRUE(wait_for(app, "timers", "document.readyState", "\"complete\""));
        on_main(app, [&] { (void)app.get_window("timers")->hide(); });
        // Counting starts only once the page itself reports being hidden, so no tick comes from
        // its visible time.
        ASSERT_TRUE(wait_for(app, "timers", "document.visibilityState", "\"hidden\""));
        ASSERT_TRUE(eval(app, "timers", "window.ticks = 0; setInterval(() => window.ticks++, 100)"));
        std::this_thread::sleep_for(2s);
        const std::string text = eval(app, "timers", "window.ticks").value_or("");
        int ticks = 0;
        // An empty or non-numeric text makes the parse fail and leaves `ticks` at 0, so the
        // message below shows what was read.
        const bool numeric = std::from_chars(text.data(), text.data() + text.size(), ticks).ec == std::errc();
        EXPECT_TRUE(numeric) << "window.ticks read as " << text;
        // Two seconds of 100 ms timers give about 20 ticks and a throttled page about 2; 10 leaves
        // room for a slow machine.
        EXPECT_GE(ticks, 10);
    });
}

}  // namespace
