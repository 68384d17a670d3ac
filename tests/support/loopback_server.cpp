#include "loopback_server.hpp"

#include <stdexcept>

namespace testsupport {
namespace {

std::vector<std::string> python_command(const std::string& script, const std::vector<std::string>& args) {
    // The system's interpreter, which the setup script installs, not whichever comes first on PATH: a
    // version manager's shim there costs more than half a second at every server start.
    std::vector<std::string> command = {"/usr/bin/python3", script};
    command.insert(command.end(), args.begin(), args.end());
    return command;
}

}  // namespace

LoopbackServer::LoopbackServer(const std::string& what, const std::string& script, const std::vector<std::string>& args,
                               std::chrono::seconds wait)
    : process_(python_command(script, args)), announcement_(process_.read_line(wait)) {
    if (announcement_.empty()) throw std::runtime_error(what + " did not start");
}

}  // namespace testsupport
