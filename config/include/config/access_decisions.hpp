#pragma once
// Remembered access decisions. A decision depends only on the immutable rule set, the command and
// the call's page address, origin and labels, so a page calling the same command again is answered from
// memory instead of parsing its address and running the pattern again.
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "shell/bridge.hpp"

namespace korvo::config {

class AccessDecisions {
  public:
    std::optional<bool> find(std::string_view command, const shell::CallOrigin& origin) const;
    void remember(std::string_view command, const shell::CallOrigin& origin, bool allowed);

    // Calls with longer addresses are decided afresh each time; the table is emptied when full, so
    // memory stays bounded whatever the pages send.
    static constexpr std::size_t longest_key = 4096;
    static constexpr std::size_t most_entries = 1024;

  private:
    mutable std::mutex mutex_;
    std::unordered_map<std::string, bool> decisions_;
};

}  // namespace korvo::config
