#include "korvo/app_notification_centre.hpp"

#include <optional>
#include <string>

#include "korvo/notifications/availability.hpp"
#include "korvo/notifications/desktop_centre.hpp"

namespace korvo {

std::shared_ptr<platform::NotificationCenter> app_notification_centre() {
    // The running bundle does not change while the process runs, so one reading decides for good.
    static const std::shared_ptr<platform::NotificationCenter> centre = [] {
        const std::optional<std::string> identifier = notifications::bundle_identifier();
        return identifier ? notifications::desktop_notification_centre(*identifier) : nullptr;
    }();
    return centre;
}

}  // namespace korvo
