#pragma once
// Fixtures for the updater's tests: temporary directories, child processes, a CA made for the run,
// the loopback HTTPS update server, Minisign keys made by the minisign tool, test bundles and release
// archives made with GNU tar.
#include <sys/types.h>

#include <asio/awaitable.hpp>
#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "common/async_runtime.hpp"
#include "loopback_server.hpp"
#include "temp_dir.hpp"

namespace korvo::update::testing {

namespace fs = std::filesystem;

using testsupport::TempDir;

struct CommandResult {
    int status = -1;     // exit status, or 128 + signal
    std::string output;  // stdout and stderr together
};

// Runs a program found through PATH, waits for it, and collects its output.
CommandResult run(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env = {});
// Runs `/bin/sh -c script`.
CommandResult sh(const std::string& script);

std::string read_file(const fs::path& path);
void write_file(const fs::path& path, std::string_view content, fs::perms perms = fs::perms(0644));

// A CA and a certificate for localhost / 127.0.0.1 signed by it, generated once per test program.
struct TestCa {
    fs::path ca_cert;
    fs::path server_cert;
    fs::path server_key;
};
const TestCa& test_ca();

// The update server on 127.0.0.1, serving `root` (see update_server.py for routes.json); over plain
// HTTP when `tls` is off.
class UpdateServer {
  public:
    explicit UpdateServer(const fs::path& root, bool tls = true);
    ~UpdateServer();
    void stop();
    std::string base_url() const { return scheme() + "://127.0.0.1:" + std::to_string(port_); }
    std::string localhost_url() const { return scheme() + "://localhost:" + std::to_string(port_); }
    int port() const { return port_; }
    const fs::path& root() const { return root_; }
    void set_routes(const std::string& routes_json) const;
    // The requests received so far, one JSON text per line.
    std::vector<std::string> requests() const;

  private:
    std::string scheme() const { return tls_ ? "https" : "http"; }

    fs::path root_;
    bool tls_ = true;
    // Ends with this process even when a test crashes: the server stops when its input closes.
    std::optional<testsupport::LoopbackServer> server_;
    int port_ = 0;
};

class MinisignKey {
  public:
    explicit MinisignKey(const fs::path& dir);
    std::string public_key_base64() const;  // Base64 of the whole public-key file
    // Signs `file` with the minisign tool and gives the Base64 of the whole signature file.
    std::string sign(const fs::path& file, bool legacy = false, const std::string& trusted_comment = "") const;

  private:
    fs::path public_key_;
    fs::path secret_key_;
};

// A TCP listener on 127.0.0.1 that never accepts: connections complete in the kernel, and then
// nothing is ever said (no TLS handshake).
class SilentListener {
  public:
    SilentListener();
    ~SilentListener();
    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;
    std::string base_url() const { return "https://127.0.0.1:" + std::to_string(port_); }

  private:
    int fd_ = -1;
    int port_ = 0;
};

// Writes a bundle <parent>/<name>/Contents/{Info.plist, MacOS/<executable>}; the executable is a
// small program that prints `version`.
fs::path make_bundle(const fs::path& parent, const std::string& version, const std::string& name = "Korvo.app",
                     const std::string& executable = "korvo");
// gzip-compressed tar of `parent`/`top` with `top` as the one top-level directory.
void make_archive(const fs::path& parent, const std::string& top, const fs::path& archive);
// Whether `bundle` is a complete bundle; gives the version its executable prints, or "".
std::string bundle_version(const fs::path& bundle);

// Runs a task on the async runtime and waits for its result.
template <class T>
T run_task(asio::awaitable<T> task) {
    std::promise<T> promise;
    auto future = promise.get_future();
    common::async::spawn([](asio::awaitable<T> inner, std::promise<T> done) -> asio::awaitable<void> {
        done.set_value(co_await std::move(inner));
    }(std::move(task), std::move(promise)));
    return future.get();
}

fs::path test_source_dir();

}  // namespace korvo::update::testing
