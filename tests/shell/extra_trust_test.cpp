// Trust for development servers: a certificate that the extra authorities issued for the host loads;
// one they issued for another host, or one they did not issue, fails as it would without them, whether
// the host was checked ahead of the load or after a failed one.
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "gtk.internal.hpp"
#include "loopback_server.hpp"
#include "process.hpp"
#include "shell/app.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* port = "18443";

struct Certificates {
    fs::path dir;
    Certificates() {
        char name[] = "/tmp/shell-trust.XXXXXX";
        dir = mkdtemp(name);
        const fs::path ca = fs::path(SHELL_TEST_DEV_SECRETS);
        auto openssl = [&](std::vector<std::string> args) {
            args.insert(args.begin(), "/usr/bin/openssl");
            return testsupport::run_process(args).exit_status;
        };
        // Issued by the extra authority, but for another host.
        std::ofstream(dir / "elsewhere.ext") << "subjectAltName=DNS:elsewhere.test\n";
        openssl({"req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=elsewhere.test", "-keyout",
                 (dir / "elsewhere.key").string(), "-out", (dir / "elsewhere.csr").string()});
        openssl({"x509", "-req", "-in", (dir / "elsewhere.csr").string(), "-CA", (ca / "ca.crt").string(), "-CAkey",
                 (ca / "ca.key").string(), "-CAcreateserial", "-CAserial", (dir / "ca.srl").string(), "-days", "2",
                 "-out", (dir / "elsewhere.crt").string(), "-extfile", (dir / "elsewhere.ext").string()});
        // For the right host, but issued by nobody the application trusts.
        openssl({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=localhost", "-addext",
                 "subjectAltName=DNS:localhost", "-keyout", (dir / "stranger.key").string(), "-out",
                 (dir / "stranger.crt").string()});
    }
    ~Certificates() { fs::remove_all(dir); }
};

struct Outcome {
    bool loaded = false;
    bool failed_first = false;  // the first load failed on the certificate and was retried
};

// Loads https://localhost:<port>/ in a window and reports whether the page arrived. A window listed in
// the application's context has its host checked ahead: the window is made once that check has ended,
// so its first load meets whatever the check found.
Outcome page_loads(const fs::path& cert, const fs::path& key, bool checked_ahead) {
    testsupport::LoopbackServer server("the page server", SHELL_TEST_SERVER,
                                       {SHELL_TEST_PAGES, cert.string(), key.string(), port});
    static int run = 0;
    shell::Context context;
    // Each run is an application of its own: the previous one still holds its name on the bus.
    context.info = {
        .name = "Trust test", .version = "1.0.0", .identifier = "org.example.shell.trusttest" + std::to_string(++run)};
    context.extra_ca_file = fs::path(SHELL_TEST_DEV_SECRETS) / "ca.crt";
    shell::WindowConfig config;
    config.label = "trust";
    config.content = {shell::ContentAddress::Kind::external, std::string("https://localhost:") + port + "/frame.html"};
    config.create_at_startup = false;  // made by the set-up below either way
    if (checked_ahead) context.windows.push_back(config);
    shell::Builder builder;
    builder.setup([config, checked_ahead](shell::App& app) -> common::result<void> {
        if (checked_ahead) {
            auto state = shell::detail::app_state(app);
            if (state->vouched_hosts.size() != 1) return common::fail("the window's host is not checked ahead");
            for (int waited = 0; waited < 200; ++waited) {
                {
                    std::lock_guard lock(state->vouched_hosts[0]->mutex);
                    if (state->vouched_hosts[0]->checked) break;
                }
                std::this_thread::sleep_for(50ms);
            }
        }
        auto window = shell::WindowBuilder::from_config(app, config);
        if (!window) return common::fail(window.error());
        if (auto built = window->build(); !built) return common::fail(built.error());
        return {};
    });
    auto app = builder.build(context);
    if (!app) return {};
    Outcome outcome;
    std::thread driver([&, handle = *app]() mutable {
        for (int attempt = 0; attempt < 100 && !outcome.loaded; ++attempt) {
            std::this_thread::sleep_for(50ms);
            std::promise<bool> answer;
            auto future = answer.get_future();
            handle.run_on_main_thread([&] {
                auto window = handle.get_window("trust");
                if (!window) return answer.set_value(false);
                auto view = shell::detail::Access::state(*window->webview());
                outcome.failed_first = view && !view->tls_hosts_allowed.empty();
                window->webview()->evaluate_script(
                    "!!document.body && document.body.textContent.trim() === 'sub-frame'",
                    [&](auto seen) { answer.set_value(seen.value_or("") == "true"); });
            });
            outcome.loaded = future.get();
        }
        handle.exit(0);
    });
    app->run([](shell::App&, shell::RunEvent&) {});
    driver.join();
    return outcome;
}

// Both ways to the same trust: a window made later is trusted after its first load fails on the
// certificate; a window of the context has its host checked ahead and loads without failing first.
TEST(ExtraTrust, OnlyCertificatesTheExtraAuthorityIssuedForTheHostAreAccepted) {
    Certificates certificates;
    const fs::path dev = SHELL_TEST_DEV_SECRETS;
    for (bool ahead : {false, true}) {
        SCOPED_TRACE(ahead ? "host checked ahead" : "trusted after a failed load");
        Outcome issued = page_loads(dev / "server.crt", dev / "server.key", ahead);
        EXPECT_TRUE(issued.loaded);
        EXPECT_EQ(issued.failed_first, !ahead);
        EXPECT_FALSE(page_loads(certificates.dir / "elsewhere.crt", certificates.dir / "elsewhere.key", ahead).loaded);
        EXPECT_FALSE(page_loads(certificates.dir / "stranger.crt", certificates.dir / "stranger.key", ahead).loaded);
    }
}

}  // namespace
