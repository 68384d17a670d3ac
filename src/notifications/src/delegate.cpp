/*
 * Connects the notification centre's callbacks to the application. attach() publishes the app
 * handle and its two callbacks through one atomic pointer before it installs the delegate, so that
 * a callback arriving on a centre thread straight afterwards already finds them. A click or a
 * button press is then handed to the app's main thread, and the centre's completion is called
 * after that hand-over.
 */
#include "korvo/notifications/delegate.hpp"

#include <atomic>
#include <mutex>

#include "common/log.hpp"
#include "korvo/notifications/availability.hpp"
#include "platform/notification_center.hpp"

namespace korvo::notifications {
namespace {

// Set once, read from the centre's threads afterwards. The handle is never freed.
struct Attached {
    shell::App app;
    ShowMainWindow show_main_window;
    PerformAction perform_action;
};
std::atomic<const Attached*> stored{nullptr};

// The first caller wins: the exchange succeeds only while the pointer is null, so a later attach()
// deletes its own candidate and the first app and callbacks stay in force. The release half of the
// exchange makes the filled struct visible to threads that load the pointer with acquire.
void keep_app(const shell::App& app, ShowMainWindow show_main_window, PerformAction perform_action) {
    auto* candidate = new Attached{app, show_main_window, perform_action};
    const Attached* expected = nullptr;
    if (!stored.compare_exchange_strong(expected, candidate, std::memory_order_acq_rel)) delete candidate;
}

// Registration is tried once per process and a reported failure is remembered too: later calls
// return the same empty optional without another attempt or log line.
std::optional<platform::DelegateClass> delegate_class() {
    static std::optional<platform::DelegateClass> registered;
    static std::once_flag once;
    std::call_once(once, [] {
        common::result<platform::DelegateClass> cls =
            platform::register_delegate_class(delegate_class_name, will_present, did_receive);
        if (cls)
            registered = *cls;
        else
            common::log::warn("could not register the notification delegate: {}", cls.error().text);
    });
    return registered;
}

}  // namespace

const shell::App* attached_app() {
    const Attached* attached = stored.load(std::memory_order_acquire);
    return attached ? &attached->app : nullptr;
}

// Does nothing before attach() has run or when it was given an empty callback.
void show_attached_main_window(const shell::App& app) {
    const Attached* attached = stored.load(std::memory_order_acquire);
    if (attached && attached->show_main_window) attached->show_main_window(app);
}

void attach(const shell::App& app, ShowMainWindow show_main_window, PerformAction perform_action) {
    keep_app(app, show_main_window, perform_action);
    std::optional<std::string> identifier = bundle_identifier();
    if (!identifier) {
        common::log::info("not running from an app bundle: notifications are unavailable");
        return;
    }
    std::optional<platform::DelegateClass> cls = delegate_class();
    if (!cls) return;
    // The one instance lives for the whole process: the centre does not keep it alive, so this
    // reference is never given back.
    static const auto* instance = new platform::DelegateRef(platform::new_delegate(*cls));
    // A repeated attach() sets the same instance again.
    platform::current_notification_center(*identifier)->set_delegate(*instance);
}

// The delegate class's method types hand the completions over by value.
void will_present(const platform::DelegateRef&, const platform::DeliveredNotification&,
                  platform::PresentationCompletion completion) {  // NOLINT(performance-unnecessary-value-param)
    completion(platform::full_presentation);
}

void did_receive(const platform::DelegateRef&, const platform::NotificationResponse& response,
                 platform::ResponseCompletion completion) {  // NOLINT(performance-unnecessary-value-param)
    // Any action but the default one counts as a button press: it goes to perform_action and the
    // notification's link is not opened.
    if (response.action_identifier != platform::default_action_identifier) {
        common::log::info("notification {}: {} pressed", response.notification.request_identifier,
                          response.action_identifier);
        const Attached* attached = stored.load(std::memory_order_acquire);
        if (attached && attached->perform_action) {
            // The task gets copies of the handle, the callback and the response, because it may
            // run after this call has returned and its references have ended.
            shell::App handle = attached->app;
            handle.run_on_main_thread(
                [handle, perform = attached->perform_action, response] { perform(handle, response); });
        }
        completion();
        return;
    }
    // The link may be absent; the click is passed on all the same, with an empty optional.
    std::optional<std::string> link = notification_link(response.notification);
    common::log::info("notification {} clicked{}{}", response.notification.request_identifier, link ? ": opening " : "",
                      link.value_or(""));
    if (const shell::App* app = attached_app()) {
        shell::App handle = *app;
        handle.run_on_main_thread([handle, link] { open_from_notification(handle, link); });
    }
    // Reached with or without an attached app, so the centre gets its completion in both cases.
    completion();
}

}  // namespace korvo::notifications
