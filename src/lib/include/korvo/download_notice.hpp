#pragma once
// Telling the user how a download of the web app ended.
#include <string>

#include "shell/app.hpp"
#include "shell/downloads.hpp"

namespace korvo {

struct DownloadNotice {
    std::string title;
    std::string body;
};

// The words for an outcome: where a saved file is, or why it could not be saved.
DownloadNotice download_notice(const shell::DownloadOutcome& outcome);

// A notification when the notification centre allows them, else a message in the main window; a failure
// is logged as well. Main thread.
void tell_download_outcome(const shell::App& app, const shell::DownloadOutcome& outcome);

}  // namespace korvo
