/*
 * Tells the user how a download ended, as a system notification where that is allowed and as a
 * message in the main window otherwise. The outcome is first put into words, then the notification
 * centre is asked for its settings, with a shared PendingNotice held by the callback. The centre's
 * answer, or the loss of the callback, settles the notice, and the showing itself is passed to the
 * main thread. Without a bundle identifier the centre is not asked and the window is told
 * directly.
 */
#include "korvo/download_notice.hpp"

#include <filesystem>
#include <memory>

#include "common/error.hpp"
#include "common/log.hpp"
#include "config/app_config.hpp"
#include "korvo/notifications/availability.hpp"
#include "platform/notification_center.hpp"

namespace korvo {
namespace {

void show_in_window(const shell::App& app, const DownloadNotice& notice) {
    auto window = app.get_window(config::main_window_label);
    if (!window) return;  // no window to tell; the notice is dropped, a failure is in the log
    (void)window->show_message(notice.title + ": " + notice.body);
}

// The centre's answer comes on its own thread; the window is told on the main thread. A centre that
// drops the question unanswered destroys the completion, and the window is told then.
struct PendingNotice {
    PendingNotice(shell::App app, DownloadNotice notice, std::shared_ptr<platform::NotificationCenter> center)
        : app(std::move(app)), notice(std::move(notice)), center(std::move(center)) {}
    // A copy would carry its own settled flag and could tell the user a second time from its
    // destructor.
    PendingNotice(const PendingNotice&) = delete;
    PendingNotice& operator=(const PendingNotice&) = delete;

    shell::App app;
    DownloadNotice notice;
    std::shared_ptr<platform::NotificationCenter> center;
    bool settled = false;

    void settle(bool allowed) {
        settled = true;
        // The closure holds copies and not `this`: settle also runs from the destructor, so the
        // object may be gone before the main thread gets to it.
        auto app_copy = app;
        app.run_on_main_thread([app_copy, notice = notice, center = center, allowed] {
            if (!allowed) return show_in_window(app_copy, notice);
            platform::NotificationRequest request;
            request.identifier = "download:" + notice.title + ":" + notice.body;
            request.content.title = notice.title;
            request.content.body = notice.body;
            center->add_request(std::move(request));
        });
    }
    ~PendingNotice() {
        if (!settled) settle(false);
    }
};

// A status other than these three sends the notice to the window.
bool allows_notifications(platform::AuthorizationStatus status) {
    return status == platform::authorization_authorized || status == platform::authorization_provisional ||
           status == platform::authorization_ephemeral;
}

}  // namespace

DownloadNotice download_notice(const shell::DownloadOutcome& outcome) {
    if (outcome.saved) {
        // Just the last folder's name is shown: /home/me/Downloads/a.pdf gives Downloads.
        const std::string folder = std::filesystem::path(outcome.path).parent_path().filename().string();
        return {"Download complete", "\u201c" + outcome.file_name + "\u201d is in " + folder + "."};
    }
    return {"Download failed", "\u201c" + outcome.file_name + "\u201d could not be saved: " + outcome.error + "."};
}

void tell_download_outcome(const shell::App& app, const shell::DownloadOutcome& outcome) {
    if (!outcome.saved) {
        common::log::warn("could not download {}: {}", outcome.file_name,
                          common::describe(common::Error{.text = outcome.error, .cause = outcome.cause}));
    }
    const DownloadNotice notice = download_notice(outcome);
    auto identifier = notifications::bundle_identifier();
    if (!identifier) return show_in_window(app, notice);
    auto center = platform::current_notification_center(*identifier);
    auto pending = std::make_shared<PendingNotice>(app, notice, center);
    center->get_notification_settings([pending](const platform::NotificationSettings& settings) {
        pending->settle(allows_notifications(settings.authorization_status));
    });
}

}  // namespace korvo
