/*
 * Reads the link a notification carries and decides whether it leads to another page of the same
 * site as the current one.
 */
#include "korvo/notifications/delegate.hpp"

namespace korvo::notifications {

std::optional<std::string> notification_link(const platform::DeliveredNotification& notification) {
    if (!notification.user_info || !notification.user_info->is_object()) return std::nullopt;
    auto href = notification.user_info->find("href");
    if (href == notification.user_info->end() || !href->is_string()) return std::nullopt;
    return href->get<std::string>();
}

std::optional<webstd::Url> click_destination(std::string_view current_url, std::string_view link) {
    auto current = webstd::parse_url(current_url);
    if (!current) return std::nullopt;
    // Relative links resolve against the current page: on /notes/1, the link "2" leads to
    // /notes/2.
    auto resolved = webstd::parse_url(link, &*current);
    if (!resolved) return std::nullopt;
    if (resolved->scheme() != current->scheme()) return std::nullopt;
    if (resolved->has_host() != current->has_host()) return std::nullopt;
    if (resolved->has_host() && resolved->hostname() != current->hostname()) return std::nullopt;
    // Only the path counts as a move: on /notes, the link "/notes?tab=2" gives nothing.
    if (resolved->pathname() == current->pathname()) return std::nullopt;
    return std::move(*resolved);
}

}  // namespace korvo::notifications
