// korvo-notification-center --service: the app's notification centre as a per-user service.
// korvo-notification-center --settings <address>: the notification settings window of the app the
// address names (the desktop starts it so for the address).
#include <cstdio>
#include <string_view>

#include "korvo/notifications/dbus.service.hpp"
#include "service.hpp"
#include "settings_window.hpp"

int main(int argc, char** argv) {
    if (argc == 2 && std::string_view(argv[1]) == platform::notification_service_argument) {
        return korvo::notification_center::run_notification_service();
    }
    if (argc == 3 && std::string_view(argv[1]) == "--settings") {
        return korvo::notification_center::run_settings_window(argv[2]);
    }
    std::fprintf(stderr, "usage: %s --service\n       %s --settings <notification settings address>\n",
                 argc > 0 ? argv[0] : "korvo-notification-center", argc > 0 ? argv[0] : "korvo-notification-center");
    return 2;
}
