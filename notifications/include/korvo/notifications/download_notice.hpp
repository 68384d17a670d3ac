#pragma once
// Telling the user how a download of the web app ended.
#include <string>

#include "korvo/notifications/notification.hpp"
#include "shell/app.hpp"
#include "shell/downloads.hpp"

namespace korvo::notifications {

struct DownloadNotice {
    std::string title;
    std::string body;
    std::string path;  // the saved file, which the notice offers to open and show; empty when none was saved
};

// The words for an outcome: where a saved file is, or why it could not be saved.
DownloadNotice download_notice(const shell::DownloadOutcome& outcome);

// A notification when the notification centre allows them, else a notice in the main window; either offers
// "Open" and "Show in folder" for a saved file, and each download gets a notice of its own. A failure is
// logged as well. Main thread.
void tell_download_outcome(const shell::App& app, const shell::DownloadOutcome& outcome);

// Main thread: "Open" or "Show in folder" pressed on a download's notification. Presses on any other
// notification are not this function's and are left alone.
void perform_download_action(const shell::App& app, const platform::NotificationResponse& response);

}  // namespace korvo::notifications
