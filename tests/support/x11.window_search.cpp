/*
 * Looks for windows by running xdotool again and again, a tenth of a second apart, until one is
 * found, an unexpected error occurs or the minute is over. The deadline is checked after a search,
 * so at least one search runs.
 */
#include "x11.window_search.hpp"

#include <chrono>
#include <sstream>
#include <thread>
#include <utility>

#include "process.hpp"

namespace testsupport {

WindowSearch visible_windows(const std::string& title) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (true) {
        const ProcessOutcome found = run_process({"/usr/bin/xdotool", "search", "--onlyvisible", "--name", title});
        if (found.exit_status == 0) {
            WindowSearch result;
            std::istringstream ids(found.out);
            for (std::string id; ids >> id;) result.windows.push_back(id);
            if (!result.windows.empty()) return result;
        } else if (found.exit_status != 1 || (!found.err.empty() && found.err.find("X Error") == std::string::npos)) {
            std::string failure = "xdotool search ended with status ";
            failure.append(std::to_string(found.exit_status)).append(": ").append(found.err);
            return {{}, std::move(failure)};
        }
        if (std::chrono::steady_clock::now() > limit) {
            std::string failure = "no visible window titled ";
            failure.append(title).append(" within a minute (").append(found.err).append(")");
            return {{}, std::move(failure)};
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

}  // namespace testsupport
