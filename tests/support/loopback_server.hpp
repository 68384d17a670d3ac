#pragma once
// A loopback test server (a script on tests/support/loopback_https.py) run beside the test: started
// with its arguments, ready once it has printed its first line ("ready", or the port it took), stopped
// when dropped.
#include <chrono>
#include <string>
#include <vector>

#include "child_process.hpp"

namespace testsupport {

class LoopbackServer {
  public:
    // Runs `script` under python3 with `args`. Servers on fixed ports wait while an earlier test
    // still holds them, so the first line may take a while. Throws std::runtime_error, naming `what`,
    // when the server ends or stays silent instead.
    LoopbackServer(const std::string& what, const std::string& script, const std::vector<std::string>& args,
                   std::chrono::seconds wait = std::chrono::seconds(180));

    // The server's first line: "ready", or the port of a server that took a free one.
    const std::string& announcement() const { return announcement_; }
    ChildProcess& process() { return process_; }
    const ChildProcess& process() const { return process_; }

  private:
    ChildProcess process_;
    std::string announcement_;
};

}  // namespace testsupport
