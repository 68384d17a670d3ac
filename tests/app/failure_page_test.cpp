// The window's own failure page in the real application: the web app unreachable at start and later,
// a crashing web process, and the way back to the address the user was on.
#include <dirent.h>
#include <sched.h>
#include <signal.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <set>
#include <thread>

#include <unistd.h>

#include <filesystem>

#include <spdlog/sinks/ringbuffer_sink.h>

#include "app_harness.hpp"
#include "common/log.hpp"
#include "process.hpp"
#include "silent_port.hpp"

namespace apptest {
namespace {

const std::string failure_page_address = "\"app://localhost/failure.html\"";

// What the window shows: the failure page's kind, or "page" for a page of the web app.
std::string showing(Driver& d) {
    return d
        .eval(
            "document.body && document.body.dataset.kind ? document.body.dataset.kind : "
            "(window.loadedAt ? 'page' : 'loading')")
        .value_or("none");
}

bool wait_showing(Driver& d, const std::string& what, std::chrono::seconds limit = std::chrono::seconds(40)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (showing(d) == "\"" + what + "\"") return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

// The engine's processes of one kind (their command name, as the kernel cuts it) started by this process.
std::vector<pid_t> engine_processes(const std::string& name_start) {
    std::vector<pid_t> found;
    DIR* tasks = opendir("/proc/self/task");
    for (dirent* task; tasks && (task = readdir(tasks));) {
        std::ifstream children(std::string("/proc/self/task/") + task->d_name + "/children");
        for (pid_t child; children >> child;) {
            std::ifstream comm("/proc/" + std::to_string(child) + "/comm");
            std::string name;
            std::getline(comm, name);
            if (name.starts_with(name_start)) found.push_back(child);
        }
    }
    if (tasks) closedir(tasks);
    return found;
}

std::vector<pid_t> web_processes() { return engine_processes("WebKitWebProces"); }

TEST(FailurePage, UnreachableWebAppShowsOwnPageRetriesAndReturnsToTheAddressTheUserWasOn) {
    std::optional<PageServer> server;  // down at the start, as with no network at login
    run_application([&](Driver& d) {
        ASSERT_TRUE(wait_showing(d, "offline"));
        EXPECT_EQ(d.eval("location.href").value_or(""), failure_page_address);
        EXPECT_EQ(d.eval("document.getElementById('try-again').href").value_or(""), "\"https://localhost:8443/\"");
        EXPECT_EQ(d.eval("document.scripts.length").value_or(""), "0");
        // The window keeps trying by itself: the server is back and the web app appears.
        server.emplace();
        ASSERT_TRUE(d.wait_for_page());
        EXPECT_EQ(d.eval("location.href").value_or(""), "\"https://localhost:8443/\"");

        // Later on another page, the server goes away and the page is reloaded.
        ASSERT_TRUE(d.eval("location.href = '/second.html'"));
        ASSERT_TRUE(d.wait_for_script("window.secondPage === true", "true"));
        server.reset();
        ASSERT_TRUE(d.eval("location.reload()"));
        ASSERT_TRUE(wait_showing(d, "offline"));
        EXPECT_EQ(d.eval("document.getElementById('try-again').href").value_or(""),
                  "\"https://localhost:8443/second.html\"");
        server.emplace();
        ASSERT_TRUE(d.wait_for_script("window.secondPage === true", "true"));
    });
}

// The seconds shown until the next retry, read off the page's countdown at points of its animation (in
// seconds from its start), with the number the page was made with first.
std::string countdown_at(Driver& d, const std::string& seconds) {
    return d
        .eval(
            "(() => { const c = document.querySelector('.count'), a = c.getAnimations()[0]; a.pause();"
            "return [document.body.dataset.retry, ..." +
            seconds +
            ".map(s => { a.currentTime = s * 1000;"
            "return getComputedStyle(c).getPropertyValue('--left').trim(); })]; })()")
        .value_or("");
}

TEST(FailurePage, CountdownCountsToTheNextRetry) {
    std::optional<PageServer> server;  // down: the window retries after 1, 2, 4 ... seconds
    run_application([&](Driver& d) {
        ASSERT_TRUE(d.wait_for_script("document.body && document.body.dataset.retry", "\"4\""));
        EXPECT_EQ(countdown_at(d, "[0, 0.5, 1, 2.9, 3.99, 4, 9]"), R"(["4","4","4","3","2","1","0","0"])");
    });
}

// After a short outage on a link the user followed, the page that got through is where history has
// the failure: a frame of another origin walking the history, with no gesture, reaches the web app's
// pages and never the failure page's template.
TEST(FailurePage, IsNeverAnEntryOfTheWindowsHistory) {
    std::optional<PageServer> server;
    server.emplace();
    run_application([&](Driver& d) {
        ASSERT_TRUE(d.wait_for_page());
        server.reset();
        ASSERT_TRUE(d.eval("location.href = '/outage.html'"));
        ASSERT_TRUE(wait_showing(d, "offline"));
        server.emplace();
        // Complete: the foreign frame's listener is only there once the frame has loaded too.
        ASSERT_TRUE(d.wait_for_script("document.readyState === 'complete' && window.outagePage === true", "true"));
        EXPECT_EQ(d.eval("history.length").value_or(""), "2");
        struct Step {
            const char* walk;
            const char* arrives;  // a script true on the page expected
            const char* href;
        };
        for (const Step& step : {
                 Step{"back", "typeof window.loadedAt === 'number' && !window.outagePage", "https://localhost:8443/"},
                 Step{"forward", "window.outagePage === true", "https://localhost:8443/outage.html"},
                 Step{"back", "typeof window.loadedAt === 'number' && !window.outagePage", "https://localhost:8443/"},
             }) {
            SCOPED_TRACE(step.walk);
            const std::string frame_walks = std::string(
                                                "document.getElementById('foreign') ? "
                                                "document.getElementById('foreign').contentWindow.postMessage('") +
                                            step.walk + "', '*') : history." + step.walk + "()";
            ASSERT_TRUE(d.eval(frame_walks));
            ASSERT_TRUE(
                d.wait_for_script(std::string("document.readyState === 'complete' && ") + step.arrives, "true"));
            EXPECT_EQ(d.eval("location.href").value_or(""), std::string("\"") + step.href + "\"");
        }
        // Nor can a page reach the template on the shell's scheme by its address.
        ASSERT_TRUE(d.eval("location.href = 'app://localhost/failure.html'"));
        std::this_thread::sleep_for(std::chrono::seconds(1));
        EXPECT_EQ(d.eval("document.documentElement.innerHTML.includes('{{')").value_or(""), "false");
    });
}

TEST(FailurePage, CrashingPageReloadsOnceThenShowsOwnPageUntilTryAgain) {
    PageServer server;
    auto sink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(16);
    common::log::logger()->sinks().push_back(sink);
    run_application([&](Driver& d) {
        ASSERT_TRUE(d.wait_for_page());
        // SIGKILL: the engine's processes handle SIGSEGV themselves for a while before they die of it.
        auto crash = [] {
            auto pids = web_processes();
            ASSERT_FALSE(pids.empty()) << "no web process to crash";
            for (pid_t pid : pids) kill(pid, SIGKILL);
        };
        const std::string first_load = d.eval("window.loadedAt").value_or("");
        crash();
        // The first crash in a minute: the page comes back by itself.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        std::string reloaded;
        while (std::chrono::steady_clock::now() < deadline &&
               ((reloaded = d.eval("window.loadedAt").value_or("")).empty() || reloaded == first_load ||
                reloaded == "null")) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        ASSERT_NE(reloaded, first_load) << "the page did not come back after the first crash";
        crash();
        ASSERT_TRUE(wait_showing(d, "crashed"));
        EXPECT_EQ(d.eval("document.querySelector('.crashed').offsetHeight > 0").value_or(""), "true");
        EXPECT_EQ(d.eval("document.querySelector('.retry').offsetHeight").value_or(""), "0");
        // Nothing reloads it behind the user's back; "Try again" does.
        std::this_thread::sleep_for(std::chrono::seconds(3));
        ASSERT_EQ(showing(d), "\"crashed\"");
        ASSERT_TRUE(d.eval("document.getElementById('try-again').click()"));
        ASSERT_TRUE(wait_showing(d, "page"));
        EXPECT_EQ(d.eval("location.href").value_or(""), "\"https://localhost:8443/\"");
    });
    common::log::logger()->sinks().pop_back();
    std::vector<std::string> lines;
    for (const auto& line : sink->last_formatted()) {
        if (line.find("web process") != std::string::npos) lines.push_back(line);
    }
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("the web process of window `main` crashed (1 in the last minute); reloading the page"),
              std::string::npos)
        << lines[0];
    EXPECT_NE(lines[1].find("the web process of window `main` crashed (2 in the last minute)"), std::string::npos)
        << lines[1];
}

// The web processes that are up: they have loaded the shell's web extension, which comes well after their
// start-up handshake with this process (a web process killed before that ends this process with it).
std::set<pid_t> web_processes_up() {
    std::set<pid_t> up;
    for (pid_t pid : web_processes()) {
        std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
        const std::string mapped((std::istreambuf_iterator<char>(maps)), std::istreambuf_iterator<char>());
        if (mapped.find("libshell_webext.so") != std::string::npos) up.insert(pid);
    }
    return up;
}

// A web process that ends before its first page commits takes the engine's record of the address along,
// and a reload then finds nothing to reload: the window would stay blank, loading nothing ever again. The
// view goes to the address it was sent to instead; a second end within the minute shows the failure page
// for that address. `ends` web processes end while the page's load waits on a server that never answers;
// then the server comes up and the window shows `then_showing`.
void end_web_processes_before_the_first_commit(int ends, const std::string& then_showing) {
    std::optional<SilentPort> silent(std::in_place);
    std::optional<PageServer> server;
    run_application([&](Driver& d) {
        std::set<pid_t> ended;
        for (int end = 0; end < ends; ++end) {
            std::set<pid_t> up;
            ASSERT_TRUE(d.wait_until([&] {
                up = web_processes_up();
                return std::any_of(up.begin(), up.end(), [&](pid_t pid) { return !ended.contains(pid); });
            })) << "no web process came up for the page";
            for (pid_t pid : up) kill(pid, SIGKILL);
            ended.insert(up.begin(), up.end());
        }
        silent.reset();
        server.emplace();
        ASSERT_TRUE(wait_showing(d, then_showing));
        const char* address = then_showing == "page" ? "location.href" : "document.getElementById('try-again').href";
        EXPECT_EQ(d.eval(address).value_or(""), "\"https://localhost:8443/\"");
    });
}

TEST(FailurePage, WebProcessEndingBeforeTheFirstCommitLoadsTheAddressAgain) {
    end_web_processes_before_the_first_commit(1, "page");
}

TEST(FailurePage, WebProcessEndingTwiceBeforeTheFirstCommitShowsTheCrashPageForTheAddress) {
    end_web_processes_before_the_first_commit(2, "crashed");
}

// Offline at login, in a network of the test's own: a private network namespace with the loopback
// interface only and no default route. When the network comes up (a default route appears, which the
// network monitor hears from the kernel), the window tries again at once, not at its next backoff step.
// The route leads to the loopback interface of that namespace: nothing can leave it.
TEST(FailurePage, NetworkComingUpRetriesAtOnce) {
    if (::unshare(CLONE_NEWNET) != 0) GTEST_SKIP() << "no private network namespace: " << std::strerror(errno);
    auto ip = [](std::vector<std::string> args) {
        args.insert(args.begin(), "/usr/sbin/ip");
        return testsupport::run_process(args);
    };
    auto loopback = ip({"link", "set", "lo", "up"});
    ASSERT_EQ(loopback.exit_status, 0) << loopback.err;
    std::optional<PageServer> server;
    run_application([&](Driver& d) {
        ASSERT_TRUE(wait_showing(d, "offline"));
        // Retries after 1, 2, 4, 8 and 15 s; then the next one is 30 s away.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
        while (d.eval("document.body.dataset.retry").value_or("") != "\"30\"") {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the retries never reached the 30 s step";
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        server.emplace();
        auto route = ip({"route", "add", "default", "dev", "lo"});
        ASSERT_EQ(route.exit_status, 0) << route.err;
        EXPECT_TRUE(wait_showing(d, "page", std::chrono::seconds(15))) << "no retry when the network came up";
    });
}

// A certificate no authority of the build vouches for, as on a network that intercepts connections.
TEST(FailurePage, RefusedCertificateIsExplainedNeverBypassedAndRetried) {
    const std::string dir = testing::TempDir() + "korvo-untrusted." + std::to_string(::getpid());
    std::filesystem::create_directories(dir);
    auto made = testsupport::run_process({"/usr/bin/openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days",
                                          "1", "-subj", "/CN=localhost", "-addext", "subjectAltName=DNS:localhost",
                                          "-keyout", dir + "/key.pem", "-out", dir + "/cert.pem"});
    ASSERT_EQ(made.exit_status, 0) << made.err;
    std::optional<PageServer> server;
    server.emplace(dir + "/cert.pem", dir + "/key.pem");
    run_application([&](Driver& d) {
        ASSERT_TRUE(wait_showing(d, "certificate"));
        EXPECT_EQ(d.eval("document.querySelector('.certificate').offsetHeight > 0").value_or(""), "true");
        EXPECT_EQ(d.eval("document.querySelector('.detail').textContent").value_or(""),
                  "\"the certificate is not signed by a trusted authority\"");
        // One way on, and it is the address itself: nothing offers to go ahead regardless.
        EXPECT_EQ(
            d.eval("[...document.querySelectorAll('a, button, form')].map(e => e.href || e.tagName)").value_or(""),
            "[\"https://localhost:8443/\"]");
        std::this_thread::sleep_for(std::chrono::seconds(4));  // retries meanwhile, and refused each time
        EXPECT_EQ(showing(d), "\"certificate\"");
        // The server presents its real certificate again: the next retry gets through.
        server.reset();
        server.emplace();
        ASSERT_TRUE(d.wait_for_page());
    });
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace apptest
