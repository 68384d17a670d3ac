#include "korvo/notifications/download_notice.hpp"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string_view>
#include <vector>

#include "common/error.hpp"
#include "common/log.hpp"
#include "config/app_config.hpp"
#include "korvo/notifications/availability.hpp"
#include "korvo/notifications/centre.hpp"
#include "korvo/notifications/delegate.hpp"
#include "shell/opener.hpp"

namespace korvo::notifications {
namespace {

void open_file(const std::string& path) {
    if (auto opened = shell::open_with_default_application(path); !opened)
        common::log::warn("could not open {}: {}", path, opened.error().text);
}

void show_file(const std::string& path) {
    if (auto shown = shell::show_in_file_manager(path); !shown)
        common::log::warn("could not show {} in its folder: {}", path, shown.error().text);
}

// The two buttons of a saved file's notice, in the window and on a notification alike.
constexpr const char* open_action = "open";
constexpr const char* show_action = "show-in-folder";
constexpr const char* open_title = "Open";
constexpr const char* show_title = "Show in folder";
constexpr std::string_view identifier_prefix = "download:";

std::vector<shell::NoticeAction> actions_for(const DownloadNotice& notice) {
    if (notice.path.empty()) return {};
    return {
        {open_title, [path = notice.path] { open_file(path); }},
        {show_title, [path = notice.path] { show_file(path); }},
    };
}

void show_in_window(const shell::App& app, const DownloadNotice& notice) {
    auto window = app.get_window(config::main_window_label);
    if (!window) return;  // no window to tell; the notice is dropped, a failure is in the log
    std::string text = notice.title;
    text.append(": ").append(notice.body);
    common::log::info("download notice in the window: {}", text);
    (void)window->show_notice(text, actions_for(notice));
}

// Every notice is a notification of its own: a burst of downloads shows each one, none replaces another.
std::string next_identifier() {
    static std::atomic<std::uint64_t> counter{0};
    std::string identifier(identifier_prefix);
    return identifier.append(std::to_string(++counter));
}

// The centre's answer comes on its own thread; the window is told on the main thread. A centre that
// drops the question unanswered destroys the completion, and the window is told then.
struct PendingNotice {
    PendingNotice(shell::App app, DownloadNotice notice, std::shared_ptr<platform::NotificationCenter> center)
        : app(std::move(app)), notice(std::move(notice)), center(std::move(center)) {}
    PendingNotice(const PendingNotice&) = delete;
    PendingNotice& operator=(const PendingNotice&) = delete;

    shell::App app;
    DownloadNotice notice;
    std::shared_ptr<platform::NotificationCenter> center;
    bool settled = false;

    void settle(bool allowed) {
        settled = true;
        auto app_copy = app;
        app.run_on_main_thread([app_copy, notice = notice, center = center, allowed] {
            if (!allowed) return show_in_window(app_copy, notice);
            platform::NotificationRequest request;
            request.identifier = next_identifier();
            request.content.title = notice.title;
            request.content.body = notice.body;
            if (!notice.path.empty()) {
                // The file travels with the notification: a button pressed after a restart still finds it.
                request.content.user_info = nlohmann::json{{"file", notice.path}};
                request.content.actions = {{open_action, open_title}, {show_action, show_title}};
            }
            common::log::info("download notice {} as a notification: {}", request.identifier, notice.body);
            center->add_request(std::move(request));
        });
    }
    ~PendingNotice() {
        if (!settled) settle(false);
    }
};

}  // namespace

DownloadNotice download_notice(const shell::DownloadOutcome& outcome) {
    if (outcome.saved) {
        // The folder's whole name: a base name alone ("Downloads") does not say which one.
        const std::string folder = std::filesystem::path(outcome.path).parent_path().string();
        std::string body = "\u201c";
        body.append(outcome.file_name).append("\u201d is in ").append(folder).append(".");
        return {"Download complete", std::move(body), outcome.path};
    }
    std::string body = "\u201c";
    body.append(outcome.file_name).append("\u201d could not be saved: ").append(outcome.error.text).append(".");
    return {"Download failed", std::move(body), {}};
}

void tell_download_outcome(const shell::App& app, const shell::DownloadOutcome& outcome) {
    if (outcome.saved) {
        common::log::info("downloaded {}", outcome.path);
    } else {
        common::log::warn("could not download {}: {}", outcome.file_name, common::describe(outcome.error));
    }
    const DownloadNotice notice = download_notice(outcome);
    // A notification only from a bundle, through the centre handed to attach; else the window tells it.
    std::shared_ptr<platform::NotificationCenter> center = bundle_identifier() ? attached_centre() : nullptr;
    if (!center) return show_in_window(app, notice);
    auto pending = std::make_shared<PendingNotice>(app, notice, center);
    center->get_notification_settings([pending](const platform::NotificationSettings& settings) {
        pending->settle(platform::is_granted(settings.authorization_status));
    });
}

void perform_download_action(const shell::App&, const platform::NotificationResponse& response) {
    const platform::DeliveredNotification& notification = response.notification;
    if (!notification.request_identifier.starts_with(identifier_prefix) || !notification.user_info) return;
    auto file = notification.user_info->find("file");
    if (file == notification.user_info->end() || !file->is_string()) return;
    const std::string path = file->get<std::string>();
    if (response.action_identifier == open_action)
        open_file(path);
    else if (response.action_identifier == show_action)
        show_file(path);
}

}  // namespace korvo::notifications
