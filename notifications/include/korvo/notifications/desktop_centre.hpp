#pragma once
// The notification centre of this desktop, which the backend chooses; whoever builds the application
// calls it once and hands the centre to attach().
#include <memory>
#include <string>

#include "korvo/notifications/centre.hpp"

namespace korvo::notifications {

// The centre for the running bundle, whose identifier is given. It lives as long as the process: it
// is never destroyed, so no completion or delegate call can outlive it.
std::shared_ptr<platform::NotificationCenter> desktop_notification_centre(const std::string& bundle_identifier);

}  // namespace korvo::notifications
