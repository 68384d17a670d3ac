#pragma once
// The application's notification centre: permission, immediate and calendar-triggered requests, the
// set of pending requests, and a delegate that decides foreground presentation and receives clicks.
// Completions may run on any thread, at most once each; a completion the centre drops without
// calling it is destroyed unanswered (callers may rely on the destruction as "no answer").
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "korvo/notifications/notification.hpp"

namespace platform {

// Permission, as the centre reports it. Values outside the named ones may appear and mean nothing known.
using AuthorizationStatus = std::int64_t;
inline constexpr AuthorizationStatus authorization_not_determined = 0;
inline constexpr AuthorizationStatus authorization_denied = 1;
inline constexpr AuthorizationStatus authorization_authorized = 2;
inline constexpr AuthorizationStatus authorization_provisional = 3;
inline constexpr AuthorizationStatus authorization_ephemeral = 4;

// Whether the status lets notifications through: authorised, provisional and ephemeral all do.
constexpr bool is_granted(AuthorizationStatus status) {
    return status == authorization_authorized || status == authorization_provisional ||
           status == authorization_ephemeral;
}

// What a permission request asks for (bits).
inline constexpr std::uint64_t authorization_option_badge = 1;
inline constexpr std::uint64_t authorization_option_sound = 2;
inline constexpr std::uint64_t authorization_option_alert = 4;

struct NotificationSettings {
    AuthorizationStatus authorization_status = authorization_not_determined;
};

// A local wall-clock reading, year to second, in the user's time zone at the moment it is matched.
struct DateComponents {
    int year = 0;
    int month = 0;  // 1..12
    int day = 0;    // 1..31
    int hour = 0;
    int minute = 0;
    int second = 0;
    friend bool operator==(const DateComponents&, const DateComponents&) = default;
};

// Which components a calendar breakdown fills, as calendar-unit bits.
inline constexpr std::uint64_t calendar_unit_year = 4;
inline constexpr std::uint64_t calendar_unit_month = 8;
inline constexpr std::uint64_t calendar_unit_day = 16;
inline constexpr std::uint64_t calendar_unit_hour = 32;
inline constexpr std::uint64_t calendar_unit_minute = 64;
inline constexpr std::uint64_t calendar_unit_second = 128;

// Breaks a moment (seconds since 1970-01-01 00:00:00 UTC, fractions dropped towards the earlier
// second) down into the current local time zone, filling the components named by `units`.
DateComponents local_date_components(double seconds_since_epoch, std::uint64_t units);

// The moment (whole seconds since the epoch) at which the local wall clock, in the time zone in force
// now, shows the components; a reading the clock skips or shows twice is normalised as mktime does.
std::optional<std::int64_t> local_moment(const DateComponents& components);

struct NotificationContent {
    std::string title;
    std::string body;
    bool default_sound = false;
    std::optional<nlohmann::json> user_info;  // a JSON object, handed back unchanged on a click
    std::string thread_identifier;            // empty: no thread
    // Buttons, in order, on a service that shows them. The identifier "default" is the click itself and
    // is not a button.
    std::vector<NotificationAction> actions;
    friend bool operator==(const NotificationContent&, const NotificationContent&) = default;
};

struct CalendarTrigger {
    DateComponents components;
    bool repeats = false;
    friend bool operator==(const CalendarTrigger&, const CalendarTrigger&) = default;
};

struct NotificationRequest {
    std::string identifier;
    NotificationContent content;
    std::optional<CalendarTrigger> trigger;  // none: deliver at once
    friend bool operator==(const NotificationRequest&, const NotificationRequest&) = default;
};

using AuthorizationCompletion = std::function<void(bool granted, std::optional<std::string> error)>;
using SettingsCompletion = std::function<void(const NotificationSettings&)>;

class NotificationCenter {
  public:
    virtual ~NotificationCenter() = default;

    // Asks the user once; when the decision is already known, answers with it without asking.
    virtual void request_authorization(std::uint64_t options, AuthorizationCompletion completion) = 0;
    virtual void get_notification_settings(SettingsCompletion completion) = 0;
    // Takes the request; its outcome (for example refused for want of permission) is not reported.
    virtual void add_request(NotificationRequest request) = 0;
    // Drops every request that has not been shown yet; shown notifications stay.
    virtual void remove_all_pending_requests() = 0;
    // Replaces the delegate (none: no delegate); the centre keeps its own copy.
    virtual void set_delegate(std::optional<NotificationDelegate> delegate) = 0;
    virtual std::vector<NotificationRequest> pending_requests() = 0;
};

}  // namespace platform
