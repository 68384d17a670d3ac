#pragma once
// korvo-notification-center --service: the notification centre of the bundle this program lies in, as a
// per-user service on the session bus. It holds the permission, the pending requests and the shown
// notifications, fires reminders whether the app runs or not, hands the app's delegate what it asks
// for, and on a click with no app attached starts the app from the bundle and hands it the response
// once its delegate attaches. It ends when nothing is pending, undelivered or on screen; keeps an
// autostart entry while reminders wait and permission is granted; and starts again from the program
// on disk when an update has replaced the bundle.

namespace korvo::notification_center {

// Runs until the service ends; returns the exit status (2 when this program is not in a bundle).
int run_notification_service();

}  // namespace korvo::notification_center
