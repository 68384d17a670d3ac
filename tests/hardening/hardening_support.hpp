#pragma once
// What the page-driven hardening tests share: the page's own load driver (a ticking timer and bursts
// of calls counted per call), page calls, resident memory of the application and its web process,
// a notification centre state that has already been granted, and the loopback update server.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "app_harness.hpp"
#include "bus_fixture.hpp"

namespace hardening {

// One page call, settled: {"ok": value} or {"err": failure}. `args_js` is page script, so that a
// test can send what JSON text cannot (a lone surrogate) or build a large value in the page.
nlohmann::json call_js(apptest::Driver& d, const std::string& command, const std::string& args_js);
// The same with the command name as page script too.
nlohmann::json call_named_js(apptest::Driver& d, const std::string& command_js, const std::string& args_js);

// Installs the page's load driver: window.__hardening with a setInterval(…, 10) that keeps the
// largest lateness seen, and burst(name, specs, count, slice), which sends `count` calls cycling
// through `specs` ({command, args, expect}) and counts every settlement per call.
bool install_load_driver(apptest::Driver& d);

struct BurstOutcome {
    long calls = 0;
    long settled = 0;                 // settlements seen, fulfilments and rejections together
    long answered_once = 0;           // calls settled exactly once
    long answered_twice = 0;          // calls settled more than once
    long unexpected = 0;              // calls settled with another value than their own expected reply
    nlohmann::json first_unexpected;  // a few of them: {i, got, expected}
    double send_ms = 0;               // from the first call to the last one sent
    double total_ms = 0;              // from the first call to the last settlement
    double max_lateness_ms = 0;       // the page timer's largest lateness while the burst was running
    long ticks = 0;
};

// Starts a burst in the page (see install_load_driver) and waits until every call has settled, or
// until `limit` has passed.
BurstOutcome run_burst(apptest::Driver& d, const std::string& name, const nlohmann::json& specs, long count, long slice,
                       std::chrono::seconds limit);

// CPU seconds a process has used (user and system, all threads); 0 when it cannot be read.
double cpu_seconds_of(pid_t pid);
// VmRSS of a process in KiB; 0 when it cannot be read.
long resident_kib(pid_t pid);
// The web process that renders the main window's page: a descendant of this process.
std::optional<pid_t> web_process();

// A private XDG_STATE_HOME in which the notification centre already holds the user's "allow" for
// `bundle_identifier`; removed when dropped.
class GrantedNotificationState {
  public:
    explicit GrantedNotificationState(const std::string& bundle_identifier);
    ~GrantedNotificationState();
    GrantedNotificationState(const GrantedNotificationState&) = delete;
    GrantedNotificationState& operator=(const GrantedNotificationState&) = delete;

  private:
    std::filesystem::path home_;
};

// manifest_server.py on the dev build's update host (localhost:8444), announcing `version`.
class ManifestServer {
  public:
    explicit ManifestServer(const std::string& version);
    ~ManifestServer();
    ManifestServer(const ManifestServer&) = delete;
    ManifestServer& operator=(const ManifestServer&) = delete;
    // Manifest requests served so far.
    long requests() const;
    pid_t pid() const { return server_->process().pid(); }

  private:
    std::filesystem::path count_file_;
    std::optional<testsupport::LoopbackServer> server_;
};

}  // namespace hardening
