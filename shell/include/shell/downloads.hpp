#pragma once
// Files that pages hand to the user (an attachment response, a link with a download attribute, a
// blob): saved in the user's download folder under a name of their own, never over an existing file,
// and only once complete under that name. The application is told how each one ended.
#include <functional>
#include <string>

#include "common/error.hpp"

namespace shell {

struct DownloadOutcome {
    bool saved = false;
    std::string file_name;     // the name in the folder ("report (1).csv"); when not saved, the name it would have had
    std::string path;          // the saved file, when saved
    common::Error error{};     // why it was not saved: the text for the user, the cause (the system's or the
                               // engine's error) for the log
    std::string window_label;  // the window whose page started it; empty when unknown
};

// Main thread, once per download, after the file is in place or everything of it is gone.
using DownloadHook = std::function<void(const DownloadOutcome& outcome)>;

// The user's download folder: the desktop's configured one, else "Downloads" in the home folder.
std::string download_directory();

// The name a download is saved under in `directory` when `wanted` is taken: "name (1).ext", "name (2).ext", ...
// (`attempt` 0 is `wanted` itself). A leading dot does not start an extension, nor does a final one.
std::string numbered_file_name(const std::string& wanted, int attempt);

// A file name from what a server or page suggests: no folders, no control characters, not hidden, not
// empty ("download").
std::string safe_file_name(const std::string& suggested);

}  // namespace shell
