/*
 * Turns the centre's callback answers into something a coroutine can await. Each asking function
 * checks the bundle, makes a hand-off on the async runtime's executor, gives the sender to the
 * centre's callback and returns the waiter. The two commands await that waiter, and once a
 * permission request has been answered or dropped, a status query supplies its reply.
 */
#include "korvo/notifications/permission.hpp"

#include "common/async_runtime.hpp"
#include "common/log.hpp"
#include "korvo/notifications/availability.hpp"
#include "korvo/notifications/commands.hpp"

namespace korvo::notifications {

common::result<AuthorizationWaiter> ask_for_authorization(const Host& host) {
    std::optional<std::string> identifier = bundle_identifier(host);
    if (!identifier) return common::fail(unavailable_message);
    auto hand_off = HandOff<std::monostate>::make(common::async::context().get_executor());
    // The lambda below copies this pointer and the local one ends with the function, so afterwards
    // the centre's callback alone keeps the sender alive. That is how a request dropped unanswered
    // can release the waiter.
    std::shared_ptr<HandOff<std::monostate>::Sender> sender = std::move(hand_off.first);
    common::log::info("notifications: asking for permission");
    // Granted or not, and any error, are read back by the status query that follows.
    host.center(*identifier)
        ->request_authorization(
            requested_authorization_options, [sender](bool granted, const std::optional<std::string>& error) {
                common::log::info("notifications: permission {}{}{}", granted ? "granted" : "not granted",
                                  error ? ": " : "", error.value_or(""));
                sender->send(std::monostate{});
            });
    return std::move(hand_off.second);
}

common::result<StatusWaiter> ask_authorization_status(const Host& host) {
    std::optional<std::string> identifier = bundle_identifier(host);
    if (!identifier) return common::fail(unavailable_message);
    auto hand_off = HandOff<platform::AuthorizationStatus>::make(common::async::context().get_executor());
    std::shared_ptr<HandOff<platform::AuthorizationStatus>::Sender> sender = std::move(hand_off.first);
    host.center(*identifier)->get_notification_settings([sender](const platform::NotificationSettings& settings) {
        sender->send(settings.authorization_status);
    });
    return std::move(hand_off.second);
}

// Any status that is neither granted nor authorization_denied falls through to "default", values
// unknown to this code included.
std::string permission_status_text(platform::AuthorizationStatus status) {
    if (platform::is_granted(status)) return "granted";
    return status == platform::authorization_denied ? "denied" : "default";
}

asio::awaitable<common::result<std::string>> notification_status(Host host) {
    common::result<StatusWaiter> waiter = ask_authorization_status(host);
    if (!waiter) co_return common::fail(waiter.error());
    std::optional<platform::AuthorizationStatus> status = co_await waiter->wait();
    // Empty means that the centre dropped the question, a different error from the missing bundle
    // reported above.
    if (!status) co_return common::fail(no_answer_message);
    co_return permission_status_text(*status);
}

asio::awaitable<common::result<std::string>> request_notifications(Host host) {
    common::result<AuthorizationWaiter> waiter = ask_for_authorization(host);
    if (!waiter) co_return common::fail(waiter.error());
    // An answer and a request dropped unanswered are treated alike: the status read next decides.
    co_await waiter->wait();
    // The query reads the bundle afresh, so this can still fail as unavailable although the
    // request went through.
    co_return co_await notification_status(std::move(host));
}

}  // namespace korvo::notifications
