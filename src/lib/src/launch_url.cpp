/*
 * Opens an address with the default application; a failure is logged and not reported to the
 * caller.
 */
#include "korvo/launch_url.hpp"

#include <string>

#include "common/log.hpp"
#include "shell/opener.hpp"

namespace korvo {

void launch_url(std::string_view address) {
    if (auto started = shell::open_with_default_application(address); !started) {
        common::log::warn("could not open {}: {}", address, started.error().text);
    }
}

}  // namespace korvo
