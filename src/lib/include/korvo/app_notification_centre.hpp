#pragma once
// The application's notification centre: the desktop's, for the running bundle, chosen once. The page
// commands (through the command host) and attach() both take it from here, so that a command that comes
// before the first page has finished loading starts the very centre that attach() later hands the
// delegate to.
#include <memory>

#include "korvo/notifications/centre.hpp"

namespace korvo {

// Any thread. Started at the first call; none outside a bundle. Lives as long as the process.
std::shared_ptr<platform::NotificationCenter> app_notification_centre();

}  // namespace korvo
