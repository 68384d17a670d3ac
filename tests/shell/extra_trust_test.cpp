// Trust for development servers: a certificate that the extra authorities issued for the host loads;
// one they issued for another host, or one they did not issue, fails as it would without them.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "process.hpp"
#include "shell/app.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* port = "18443";

struct Server {
    pid_t pid = -1;
    int output = -1;
    Server(const fs::path& cert, const fs::path& key) {
        int out[2];
        if (pipe(out) != 0) return;
        std::vector<std::string> args = {"/usr/bin/python3", SHELL_TEST_SERVER, SHELL_TEST_PAGES, cert.string(),
                                         key.string(), port};
        std::vector<char*> argv;
        for (auto& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        char line[16] = {};
        (void)read(out[0], line, sizeof line - 1);
        output = out[0];
    }
    ~Server() {
        if (pid > 0) kill(pid, SIGTERM), waitpid(pid, nullptr, 0);
        if (output >= 0) close(output);
    }
};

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

// Loads https://localhost:<port>/ in a window and reports whether the page arrived.
bool page_loads(const fs::path& cert, const fs::path& key) {
    Server server(cert, key);
    static int run = 0;
    shell::Context context;
    // Each run is an application of its own: the previous one still holds its name on the bus.
    context.info = {.name = "Trust test", .version = "1.0.0",
                    .identifier = "org.example.shell.trusttest" + std::to_string(++run)};
    context.extra_ca_file = fs::path(SHELL_TEST_DEV_SECRETS) / "ca.crt";
    shell::Builder builder;
    builder.setup([](shell::App& app) -> common::result<void> {
        shell::WindowConfig config;
        config.label = "trust";
        config.content = {shell::ContentAddress::Kind::external, std::string("https://localhost:") + port + "/frame.html"};
        auto window = shell::WindowBuilder::from_config(app, config);
        if (!window) return common::fail(window.error());
        if (auto built = window->build(); !built) return common::fail(built.error());
        return {};
    });
    auto app = builder.build(context);
    if (!app) return false;
    bool loaded = false;
    std::thread driver([&, handle = *app]() mutable {
        for (int attempt = 0; attempt < 100 && !loaded; ++attempt) {
            std::this_thread::sleep_for(50ms);
            std::promise<bool> answer;
            auto future = answer.get_future();
            handle.run_on_main_thread([&] {
                auto window = handle.get_window("trust");
                if (!window) return answer.set_value(false);
                window->webview()->evaluate_script("!!document.body && document.body.textContent.trim() === 'sub-frame'",
                                                   [&](auto seen) { answer.set_value(seen.value_or("") == "true"); });
            });
            loaded = future.get();
        }
        handle.exit(0);
    });
    app->run([](shell::App&, shell::RunEvent&) {});
    driver.join();
    return loaded;
}

TEST(ExtraTrust, OnlyCertificatesTheExtraAuthorityIssuedForTheHostAreAccepted) {
    Certificates certificates;
    const fs::path dev = SHELL_TEST_DEV_SECRETS;
    EXPECT_TRUE(page_loads(dev / "server.crt", dev / "server.key"));
    EXPECT_FALSE(page_loads(certificates.dir / "elsewhere.crt", certificates.dir / "elsewhere.key"));
    EXPECT_FALSE(page_loads(certificates.dir / "stranger.crt", certificates.dir / "stranger.key"));
}

}  // namespace
