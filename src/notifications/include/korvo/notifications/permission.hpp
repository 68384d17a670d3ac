#pragma once
// Asking the notification centre for permission and reading it back.
#include <string>
#include <variant>

#include "common/expected.hpp"
#include "korvo/notifications/commands.hpp"
#include "korvo/notifications/hand_off.hpp"
#include "platform/notification_center.hpp"

namespace korvo::notifications {

inline constexpr const char* no_answer_message = "macOS did not answer about notifications.";

// Alert and sound; no badge.
inline constexpr std::uint64_t requested_authorization_options =
    platform::authorization_option_alert | platform::authorization_option_sound;

using AuthorizationWaiter = HandOff<std::monostate>::Waiter;
using StatusWaiter = HandOff<platform::AuthorizationStatus>::Waiter;

// Sends the permission request; the waiter completes once the centre has answered (the answer itself
// is not kept) or has dropped the request unanswered.
common::result<AuthorizationWaiter> ask_for_authorization(const Host& host);

// Asks for the current settings; the waiter yields the raw status, or nothing when the centre
// dropped the question unanswered.
common::result<StatusWaiter> ask_authorization_status(const Host& host);

// "granted" for authorised, provisional and ephemeral; "denied" for denied; "default" otherwise.
std::string permission_status_text(platform::AuthorizationStatus status);

}  // namespace korvo::notifications
