#pragma once
// Holds the web app's port on both loopback addresses and never answers: a load there neither commits
// nor fails, for as long as the port is held.
#include <vector>

namespace apptest {

class SilentPort {
  public:
    SilentPort();  // throws std::runtime_error when the port cannot be held
    ~SilentPort();
    SilentPort(const SilentPort&) = delete;
    SilentPort& operator=(const SilentPort&) = delete;

  private:
    std::vector<int> sockets_;
};

}  // namespace apptest
