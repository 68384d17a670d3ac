// The user's calendar: Gregorian, in the time zone the C library resolves now (TZ or /etc/localtime),
// so a change of zone moves the moment a stored wall-clock reading stands for.
#include <cerrno>
#include <cmath>
#include <ctime>

#include "korvo/notifications/centre.hpp"

namespace platform {
namespace {

// About 285 million years each side of 1970: far enough to stand for "never", near enough that the
// year fits the broken-down time and the moment in milliseconds fits 64 bits.
constexpr double farthest_second = 9007199254740992.0;  // 2^53

}  // namespace

DateComponents local_date_components(double seconds_since_epoch, std::uint64_t units) {
    double whole = std::isnan(seconds_since_epoch) ? 0.0 : std::floor(seconds_since_epoch);
    if (whole > farthest_second) whole = farthest_second;
    if (whole < -farthest_second) whole = -farthest_second;
    const std::time_t moment = static_cast<std::time_t>(whole);
    std::tm local{};
    DateComponents components;
    // localtime_r reads the zone once per process; tzset makes it look again, so a change of TZ or
    // of the system's zone is seen by the next breakdown.
    tzset();
    if (localtime_r(&moment, &local) == nullptr) return components;
    if (units & calendar_unit_year) components.year = local.tm_year + 1900;
    if (units & calendar_unit_month) components.month = local.tm_mon + 1;
    if (units & calendar_unit_day) components.day = local.tm_mday;
    if (units & calendar_unit_hour) components.hour = local.tm_hour;
    if (units & calendar_unit_minute) components.minute = local.tm_min;
    if (units & calendar_unit_second) components.second = local.tm_sec;
    return components;
}

std::optional<std::int64_t> local_moment(const DateComponents& components) {
    std::tm local{};
    local.tm_year = components.year - 1900;
    local.tm_mon = components.month - 1;
    local.tm_mday = components.day;
    local.tm_hour = components.hour;
    local.tm_min = components.minute;
    local.tm_sec = components.second;
    local.tm_isdst = -1;
    errno = 0;
    const std::time_t moment = std::mktime(&local);
    if (moment == static_cast<std::time_t>(-1) && errno != 0) return std::nullopt;
    return static_cast<std::int64_t>(moment);
}

}  // namespace platform
