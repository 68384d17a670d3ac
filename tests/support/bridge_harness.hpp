#pragma once
// A small application on the shell's command bridge for page-driven tests: a loopback HTTPS page
// server, web views in labelled windows, a recording gate with a test policy, and a handler with a
// few test commands. Pages report back through the bridge itself ("report", {name, value}).
#include <webkit2/webkit2.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "loopback_server.hpp"
#include "wkg.bridge.hpp"

namespace bridgetest {

// The HTTPS server for tests/shell/pages: "https://localhost:8443" and "https://127.0.0.1:8443" are
// two origins of it; 8445 is a second port and 8080 plain HTTP.
class PageServer {
  public:
    PageServer();

  private:
    testsupport::LoopbackServer server_;
};

inline constexpr const char* web_app = "https://localhost:8443";
inline constexpr const char* global_name = "__TEST_IPC__";

struct SeenCall {
    std::string command;
    shell::CallOrigin origin;
};

class Harness {
  public:
    // `allow` is the test's access policy; "report" is always let through.
    explicit Harness(std::function<bool(const shell::Invocation&)> allow,
                     std::vector<shell::Component> components = {});
    ~Harness();

    WebKitWebView* open(const std::string& window_label, const std::string& url,
                        const std::string& title = "Test window");
    // Runs the loop until the page reported `name` (fails the test after a generous limit).
    nlohmann::json wait_report(const std::string& name);
    void forget_reports() { reports_.clear(); }
    // Runs the loop until `done` holds.
    bool run_until(const std::function<bool()>& done);

    std::vector<SeenCall> seen;                  // every call the gate saw, in order
    std::vector<shell::CallOrigin> carried_out;  // every "attack" call that got past the gate
    shell::detail::GtkBridge& bridge() { return *bridge_; }

  private:
    void handle_test_command(shell::Invocation& call, shell::Reply& reply, bool& handled);

    WebKitWebContext* context_ = nullptr;
    std::unique_ptr<shell::detail::GtkBridge> bridge_;
    std::vector<GtkWidget*> windows_;
    std::map<std::string, nlohmann::json> reports_;
    std::vector<std::thread> workers_;
};

// Where the test pages and the dev certificate are.
std::string pages_dir();
std::string dev_secrets_dir();

}  // namespace bridgetest
