#include "common/log.hpp"

namespace common::log {

std::shared_ptr<spdlog::logger> logger() {
    // Built on first use and never registered globally, so no default sink is ever attached.
    static const auto instance = std::make_shared<spdlog::logger>("korvo");
    return instance;
}

}  // namespace common::log
