// Due requests on their way to the notification service: the delegate's presentation, the order they
// go out in, and the texts and hints as the service is sent them.
#include <atomic>
#include <memory>
#include <set>
#include <utility>

#include "common/log.hpp"
#include "common/utf8.hpp"
#include "dbus.centre_internal.hpp"

namespace platform::freedesktop {
namespace {

// How many shown notifications stay clickable when the service does not say they were closed.
constexpr std::size_t max_remembered_notifications = 512;

}  // namespace

std::string bus_text(const std::string& text) {
    if (common::is_valid_utf8(text) && text.find('\0') == std::string::npos) return text;
    std::string out;
    out.reserve(text.size() + 2);
    for (std::size_t i = 0; i < text.size();) {
        const char32_t c = common::next_code_point(text, i);
        common::append_utf8(out, c == 0 ? U'\uFFFD' : c);
    }
    return out;
}

// A request whose time has come: the delegate decides how it shows while the app is in front;
// then it waits among the undelivered until a notification service takes it.
void DbusNotificationCenter::present(NotificationRequest request) {
    if (!is_granted(state_.authorization_status)) return;
    const bool ask_delegate = delegate_ && delegate_->will_present && options_.app_in_front && options_.app_in_front();
    UndeliveredRequest& waiting = enqueue(std::move(request), full_presentation, /*deciding=*/ask_delegate);
    if (!ask_delegate) {
        flush();
        return;
    }
    DeliveredNotification notification = delivered_form(waiting.request);
    auto answered = std::make_shared<std::atomic<bool>>(false);
    delegate_->will_present(
        notification, [this, mailbox = mailbox_, answered, sequence = waiting.sequence](std::uint64_t presentation) {
            if (answered->exchange(true)) return;
            mailbox->post([this, sequence, presentation] { decided_presentation(sequence, presentation); });
        });
}

DeliveredNotification DbusNotificationCenter::delivered_form(const NotificationRequest& request) {
    return DeliveredNotification{request.identifier, request.content.title, request.content.body,
                                 request.content.user_info, request.content.actions};
}

// A new request replaces an undelivered one with its identifier, unless that one is already on its
// way to the service (then the new one follows it and replaces it on screen).
UndeliveredRequest& DbusNotificationCenter::enqueue(NotificationRequest request, std::uint64_t presentation,
                                                    bool deciding) {
    std::erase_if(state_.undelivered, [&](const UndeliveredRequest& waiting) {
        return !waiting.in_flight && waiting.request.identifier == request.identifier;
    });
    UndeliveredRequest waiting;
    waiting.request = std::move(request);
    waiting.presentation = presentation;
    waiting.sequence = ++last_sequence_;
    waiting.deciding = deciding;
    state_.undelivered.push_back(std::move(waiting));
    save();
    return state_.undelivered.back();
}

UndeliveredRequest* DbusNotificationCenter::undelivered(std::uint64_t sequence) {
    for (UndeliveredRequest& waiting : state_.undelivered) {
        if (waiting.sequence == sequence) return &waiting;
    }
    return nullptr;
}

void DbusNotificationCenter::decided_presentation(std::uint64_t sequence, std::uint64_t presentation) {
    UndeliveredRequest* waiting = undelivered(sequence);
    if (waiting == nullptr) return;  // replaced meanwhile
    if ((presentation & (presentation_banner | presentation_list)) == 0) {
        std::erase_if(state_.undelivered, [&](const UndeliveredRequest& w) { return w.sequence == sequence; });
    } else {
        waiting->presentation = presentation;
        waiting->deciding = false;
    }
    save();
    flush();
}

// Hands every undelivered request the service can take now to the service, oldest first. Nothing
// goes out before the service has said what it can do; a request waits while an earlier one with
// the same identifier is on its way, so that it can replace it.
void DbusNotificationCenter::flush() {
    if (state_.undelivered.empty() || (refused_ && options_.name_refused) || !connect()) return;
    if (service_owner_.empty()) {
        start_service();
        return;
    }
    if (!capabilities_) return;
    std::set<std::string> busy;
    for (const UndeliveredRequest& waiting : state_.undelivered) {
        if (waiting.in_flight) busy.insert(waiting.request.identifier);
    }
    for (UndeliveredRequest& waiting : state_.undelivered) {
        if (waiting.in_flight || waiting.deciding || busy.contains(waiting.request.identifier)) continue;
        busy.insert(waiting.request.identifier);
        send(waiting);
    }
}

std::optional<guint32> DbusNotificationCenter::shown_id_of(const std::string& identifier) const {
    std::optional<guint32> found;
    for (const auto& [id, notification] : state_.shown) {
        if (notification.request_identifier == identifier) found = id;  // the latest, if several
    }
    return found;
}

std::string markup_escaped(const std::string& text) {
    gchar* escaped = g_markup_escape_text(text.data(), static_cast<gssize>(text.size()));
    std::string out(escaped);
    g_free(escaped);
    return out;
}

GVariant* DbusNotificationCenter::notify_parameters(const ServiceNotification& notification, guint32 replaces) const {
    const bool provisional = state_.authorization_status == authorization_provisional;
    GVariantBuilder actions;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    // A service without actions would show them some other way (a dialog with a button that does
    // nothing): the click action is offered only to a service that reports clicks.
    if (capabilities_->contains("actions")) {
        g_variant_builder_add(&actions, "s", "default");
        g_variant_builder_add(&actions, "s", "Open");
        for (const NotificationAction& action : notification.actions) {
            if (action.identifier == default_action_identifier) continue;  // the click is offered above
            g_variant_builder_add(&actions, "s", bus_text(action.identifier).c_str());
            g_variant_builder_add(&actions, "s", bus_text(action.title).c_str());
        }
    }

    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&hints, "{sv}", "urgency", g_variant_new_byte(provisional ? 0 : 1));
    if (notification.sound && !provisional)
        g_variant_builder_add(&hints, "{sv}", "sound-name", g_variant_new_string(default_sound_name));
    else
        g_variant_builder_add(&hints, "{sv}", "suppress-sound", g_variant_new_boolean(TRUE));
    g_variant_builder_add(&hints, "{sv}", "x-request-identifier",
                          g_variant_new_string(bus_text(notification.identifier).c_str()));
    if (!notification.thread_identifier.empty()) {
        g_variant_builder_add(&hints, "{sv}", "x-thread-identifier",
                              g_variant_new_string(bus_text(notification.thread_identifier).c_str()));
    }
    if (notification.user_info) {
        const std::string info = notification.user_info->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        g_variant_builder_add(&hints, "{sv}", "x-user-info", g_variant_new_string(bus_text(info).c_str()));
    }

    // The texts are the page's plain text: a service that reads the body as markup gets it escaped.
    const std::string app_name = bus_text(options_.app_name);
    const std::string title = bus_text(notification.title);
    std::string body = bus_text(notification.body);
    if (capabilities_->contains("body-markup")) body = markup_escaped(body);
    return g_variant_new("(susssasa{sv}i)", app_name.c_str(), replaces, "", title.c_str(), body.c_str(), &actions,
                         &hints, -1);
}

void DbusNotificationCenter::send(UndeliveredRequest& waiting) {
    const NotificationRequest& request = waiting.request;
    const ServiceNotification notification{
        request.identifier,
        request.content.thread_identifier,
        request.content.title,
        request.content.body,
        request.content.user_info,
        request.content.actions,
        request.content.default_sound && (waiting.presentation & presentation_sound) != 0};
    const std::optional<guint32> replaced = shown_id_of(request.identifier);
    GVariant* parameters = notify_parameters(notification, replaced.value_or(0u));
    waiting.in_flight = true;
    auto* call = new NotifyCall{this, waiting.sequence, service_generation_, replaced};
    g_dbus_connection_call(bus_, service_name, service_path, service_interface, "Notify", parameters,
                           G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, nullptr, on_notify_reply, call);
}

void DbusNotificationCenter::on_notify_reply(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<NotifyCall> call(static_cast<NotifyCall*>(data));
    DbusNotificationCenter* center = call->center;
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    UndeliveredRequest* waiting = center->undelivered(call->sequence);
    if (reply == nullptr) {
        if (waiting != nullptr) {
            common::log::warn("the notification service did not take {}: {}", waiting->request.identifier,
                              error->message);
            waiting->in_flight = false;
        }
        g_error_free(error);
        // Kept for the service's next owner; sent again at once only when the owner changed
        // meanwhile (a refusal by the same owner would only be repeated).
        if (call->generation != center->service_generation_) center->flush();
        return;
    }
    guint32 id = 0;
    g_variant_get(reply, "(u)", &id);
    g_variant_unref(reply);
    if (waiting == nullptr) return;
    if (call->generation == center->service_generation_) {
        auto& shown = center->state_.shown;
        if (call->replaced && *call->replaced != id) shown.erase(*call->replaced);
        shown[id] = delivered_form(waiting->request);
        // A service that never reports closing would make this grow without end: the oldest go first.
        while (shown.size() > max_remembered_notifications) shown.erase(shown.begin());
    }
    std::erase_if(center->state_.undelivered,
                  [&](const UndeliveredRequest& w) { return w.sequence == call->sequence; });
    center->save();
    center->flush();
}

}  // namespace platform::freedesktop
