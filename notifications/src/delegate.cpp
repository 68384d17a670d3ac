/*
 * Holds what the notification callbacks need after startup and answers the centre's two delegate
 * calls. attach stores the app handle with its two callbacks, then, inside a bundle and given a
 * centre, installs will_present and did_receive as the delegate and publishes the centre for
 * attached_centre. A response goes from did_receive to the app's main thread, where the stored
 * perform_action or open_from_notification handles it.
 */
#include "korvo/notifications/delegate.hpp"

#include <atomic>
#include <mutex>

#include "common/log.hpp"
#include "korvo/notifications/availability.hpp"
#include "korvo/notifications/centre.hpp"

namespace korvo::notifications {
namespace {

// Set once, read from the centre's threads afterwards. The handle is never freed.
struct Attached {
    shell::App app;
    ShowMainWindow show_main_window;
    PerformAction perform_action;
};
std::atomic<const Attached*> stored{nullptr};

// The first call wins: the exchange from null succeeds once, and a later call deletes its own
// candidate, so a pointer handed out by attached_app stays valid.
void keep_app(const shell::App& app, ShowMainWindow show_main_window, PerformAction perform_action) {
    auto* candidate = new Attached{app, show_main_window, perform_action};
    const Attached* expected = nullptr;
    if (!stored.compare_exchange_strong(expected, candidate, std::memory_order_acq_rel)) delete candidate;
}

// Replaced by every attach inside a bundle; read by the commands on any thread.
std::mutex centre_mutex;
// Callers hold centre_mutex for as long as they use the returned reference.
std::shared_ptr<platform::NotificationCenter>& centre_slot() {
    // Never destroyed: completions and delegate calls may still run while the process exits.
    static auto* centre = new std::shared_ptr<platform::NotificationCenter>();
    return *centre;
}

}  // namespace

const shell::App* attached_app() {
    const Attached* attached = stored.load(std::memory_order_acquire);
    return attached ? &attached->app : nullptr;
}

void show_attached_main_window(const shell::App& app) {
    const Attached* attached = stored.load(std::memory_order_acquire);
    if (attached && attached->show_main_window) attached->show_main_window(app);
}

// The shared pointer is copied under the lock, so the caller's centre stays alive even if attach
// replaces it meanwhile.
std::shared_ptr<platform::NotificationCenter> attached_centre() {
    std::lock_guard lock(centre_mutex);
    return centre_slot();
}

void attach(const shell::App& app, std::shared_ptr<platform::NotificationCenter> centre,
            ShowMainWindow show_main_window, PerformAction perform_action) {
    // Comes before the bundle check, so that attached_app and show_attached_main_window also work
    // outside a bundle.
    keep_app(app, show_main_window, perform_action);
    if (!bundle_identifier() || !centre) {
        common::log::info("not running from an app bundle: notifications are unavailable");
        return;
    }
    // The delegate is set before the centre is published: whoever gets this centre from
    // attached_centre finds its delegate already in place.
    centre->set_delegate(platform::NotificationDelegate{will_present, did_receive});
    std::lock_guard lock(centre_mutex);
    centre_slot() = std::move(centre);
}

// The delegate's function types hand the completions over by value.
void will_present(const platform::DeliveredNotification&,
                  platform::PresentationCompletion completion) {  // NOLINT(performance-unnecessary-value-param)
    completion(platform::full_presentation);
}

void did_receive(const platform::NotificationResponse& response,
                 platform::ResponseCompletion completion) {  // NOLINT(performance-unnecessary-value-param)
    if (response.action_identifier != platform::default_action_identifier) {
        common::log::info("notification {}: {} pressed", response.notification.request_identifier,
                          response.action_identifier);
        const Attached* attached = stored.load(std::memory_order_acquire);
        if (attached && attached->perform_action) {
            // The task owns copies of the handle, the function and the response, because the
            // response reference need not outlive this call.
            shell::App handle = attached->app;
            handle.run_on_main_thread(
                [handle, perform = attached->perform_action, response] { perform(handle, response); });
        }
        completion();
        return;
    }
    std::optional<std::string> link = notification_link(response.notification);
    common::log::info("notification {} clicked{}{}", response.notification.request_identifier, link ? ": opening " : "",
                      link.value_or(""));
    if (const shell::App* app = attached_app()) {
        shell::App handle = *app;
        handle.run_on_main_thread([handle, link] { open_from_notification(handle, link); });
    }
    // Called without waiting for the posted work, and also when no app is attached.
    completion();
}

}  // namespace korvo::notifications
