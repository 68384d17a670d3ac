// The centre's life and thread, its public face (every call is handed to its thread) and the
// permission it asks for once.
#include "korvo/notifications/dbus.centre.hpp"

#include <algorithm>
#include <atomic>
#include <future>
#include <memory>
#include <utility>

#include "common/log.hpp"
#include "dbus.centre_internal.hpp"

namespace platform::freedesktop {
namespace {

// How long a stopping centre waits for the service to answer for requests it was handed.
constexpr guint in_flight_grace_ms = 2000;

}  // namespace

DbusNotificationCenter::DbusNotificationCenter(DbusNotificationCenterOptions options)
    : options_(std::move(options)),
      context_(g_main_context_new()),
      loop_(g_main_loop_new(context_, FALSE)),
      mailbox_(std::make_shared<Mailbox>(context_)) {
    thread_ = std::thread([this] { run(); });
}

DbusNotificationCenter::~DbusNotificationCenter() {
    post([this] { g_main_loop_quit(loop_); });
    thread_.join();
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
}

void DbusNotificationCenter::request_authorization(std::uint64_t, AuthorizationCompletion completion) {
    post([this, completion = std::move(completion)]() mutable { authorize(std::move(completion)); });
}

void DbusNotificationCenter::get_notification_settings(SettingsCompletion completion) {
    post([this, completion = std::move(completion)] { completion(NotificationSettings{state_.authorization_status}); });
}

void DbusNotificationCenter::add_request(NotificationRequest request) {
    post([this, request = std::move(request)]() mutable { add(std::move(request)); });
}

void DbusNotificationCenter::remove_all_pending_requests() {
    post([this] {
        // Clearing an empty set changes nothing the state file holds: it is not written again.
        if (state_.pending.empty()) return;
        state_.pending.clear();
        save();
        reschedule();
    });
}

void DbusNotificationCenter::set_delegate(std::optional<NotificationDelegate> delegate) {
    post([this, delegate = std::move(delegate)]() mutable { delegate_ = std::move(delegate); });
}

std::vector<NotificationRequest> DbusNotificationCenter::pending_requests() {
    if (std::this_thread::get_id() == thread_.get_id()) return state_.pending;
    std::promise<std::vector<NotificationRequest>> answer;
    std::future<std::vector<NotificationRequest>> result = answer.get_future();
    post([this, &answer] {
        if (save_pending_) {  // what a reader is told is also what the file holds
            save_pending_ = false;
            write_state();
        }
        answer.set_value(state_.pending);
    });
    return result.get();
}

void DbusNotificationCenter::run() {
    g_main_context_push_thread_default(context_);
    // The name is taken before the state is read: whoever changes the permission in the file
    // while no centre holds the name is read here, and anyone later finds the name and asks.
    if (!connect()) refused_ = true;
    if (refused_ && options_.name_refused) {
        options_.name_refused();
        g_main_loop_run(loop_);
        disconnect();
        g_main_context_pop_thread_default(context_);
        return;
    }
    LoadedState loaded = load_notification_state(options_.state_file, options_.bundle_identifier);
    state_ = std::move(loaded.state);
    if (loaded.damaged) {
        common::log::warn("the notification state in {} was damaged; starting empty", options_.state_file.string());
        write_state(/*start_over=*/true);
    }
    for (UndeliveredRequest& waiting : state_.undelivered) waiting.sequence = ++last_sequence_;
    reschedule();
    flush();
    report_activity();
    g_main_loop_run(loop_);
    settle_in_flight();
    if (save_pending_) write_state();
    disconnect();
    g_main_context_pop_thread_default(context_);
}

// A request the service has been handed but not yet answered for would be kept as undelivered
// and shown a second time by the next run: its answer is waited for, briefly.
void DbusNotificationCenter::settle_in_flight() {
    const auto in_flight = [this] {
        return std::any_of(state_.undelivered.begin(), state_.undelivered.end(),
                           [](const UndeliveredRequest& waiting) { return waiting.in_flight; });
    };
    if (!in_flight()) return;
    bool expired = false;
    GSource* limit = g_timeout_source_new(in_flight_grace_ms);
    g_source_set_callback(
        limit,
        [](gpointer flag) -> gboolean {
            *static_cast<bool*>(flag) = true;
            return G_SOURCE_REMOVE;
        },
        &expired, nullptr);
    g_source_attach(limit, context_);
    while (in_flight() && !expired) g_main_context_iteration(context_, TRUE);
    g_source_destroy(limit);
    g_source_unref(limit);
}

void DbusNotificationCenter::authorize(AuthorizationCompletion completion) {
    if (state_.authorization_status != authorization_not_determined || !options_.prompt) {
        completion(is_granted(state_.authorization_status), std::nullopt);
        return;
    }
    awaiting_decision_.push_back(std::move(completion));
    if (prompt_open_) return;  // one prompt answers every request made while it is up
    prompt_open_ = true;
    auto answered = std::make_shared<std::atomic<bool>>(false);
    options_.prompt(options_.app_name, [this, mailbox = mailbox_, answered](std::optional<bool> allowed) {
        if (answered->exchange(true)) return;
        mailbox->post([this, allowed] { decided(allowed); });
    });
}

void DbusNotificationCenter::decided(std::optional<bool> allowed) {
    prompt_open_ = false;
    if (allowed) {
        state_.authorization_status = *allowed ? authorization_authorized : authorization_denied;
        save();
    }
    std::vector<AuthorizationCompletion> waiting;
    waiting.swap(awaiting_decision_);
    const bool granted = is_granted(state_.authorization_status);
    for (AuthorizationCompletion& completion : waiting) completion(granted, std::nullopt);
}

}  // namespace platform::freedesktop

namespace platform {

std::shared_ptr<NotificationCenter> start_dbus_notification_center(DbusNotificationCenterOptions options) {
    return std::make_shared<freedesktop::DbusNotificationCenter>(std::move(options));
}

}  // namespace platform
