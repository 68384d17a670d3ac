#include "platform/dbus_notification_center.hpp"

#include <gio/gio.h>

#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <thread>
#include <utility>

#include "common/log.hpp"
#include "notification_center_state.hpp"

namespace platform {
namespace {

constexpr const char* service_name = "org.freedesktop.Notifications";
constexpr const char* service_path = "/org/freedesktop/Notifications";
constexpr const char* service_interface = "org.freedesktop.Notifications";
// A wall-clock reading is re-checked at least this often, so that a change of clock or time zone
// is noticed while a request waits.
constexpr std::int64_t longest_wait_ms = 10'000;

// How many shown notifications stay clickable when the service does not say they were closed.
constexpr std::size_t max_remembered_notifications = 512;

constexpr std::uint64_t full_presentation = presentation_banner | presentation_list | presentation_sound;

bool allows_notifications(AuthorizationStatus status) {
    return status == authorization_authorized || status == authorization_provisional ||
           status == authorization_ephemeral;
}

std::int64_t wall_clock_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// D-Bus strings are UTF-8 without NUL: a NUL becomes U+FFFD like any invalid byte sequence does.
std::string bus_text(const std::string& text) {
    std::string without_nul;
    without_nul.reserve(text.size());
    for (char c : text) {
        if (c == '\0') without_nul += "\xEF\xBF\xBD";
        else without_nul += c;
    }
    if (g_utf8_validate(without_nul.data(), static_cast<gssize>(without_nul.size()), nullptr)) return without_nul;
    gchar* valid = g_utf8_make_valid(without_nul.data(), static_cast<gssize>(without_nul.size()));
    std::string out(valid);
    g_free(valid);
    return out;
}

void post_to(GMainContext* context, std::function<void()> work) {
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(
        source,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(work)),
        [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    g_source_attach(source, context);
    g_source_unref(source);
}

// Keeps the centre's main context alive for completions that may outlive the centre. Work posted
// after the centre has stopped is never run, only destroyed with the context.
struct Mailbox {
    explicit Mailbox(GMainContext* c) : context(g_main_context_ref(c)) {}
    ~Mailbox() { g_main_context_unref(context); }
    Mailbox(const Mailbox&) = delete;
    Mailbox& operator=(const Mailbox&) = delete;
    void post(std::function<void()> work) const { post_to(context, std::move(work)); }
    GMainContext* context;
};

class DbusNotificationCenter final : public NotificationCenter {
public:
    explicit DbusNotificationCenter(DbusNotificationCenterOptions options)
        : options_(std::move(options)),
          context_(g_main_context_new()),
          loop_(g_main_loop_new(context_, FALSE)),
          mailbox_(std::make_shared<Mailbox>(context_)) {
        g_weak_ref_init(&delegate_, nullptr);
        thread_ = std::thread([this] { run(); });
    }

    ~DbusNotificationCenter() override {
        post([this] { g_main_loop_quit(loop_); });
        thread_.join();
        g_weak_ref_clear(&delegate_);
        g_main_loop_unref(loop_);
        g_main_context_unref(context_);
    }

    void request_authorization(std::uint64_t, AuthorizationCompletion completion) override {
        post([this, completion = std::move(completion)]() mutable { authorize(std::move(completion)); });
    }

    void get_notification_settings(SettingsCompletion completion) override {
        post([this, completion = std::move(completion)] {
            completion(NotificationSettings{state_.authorization_status});
        });
    }

    void add_request(NotificationRequest request) override {
        post([this, request = std::move(request)]() mutable { add(std::move(request)); });
    }

    void remove_all_pending_requests() override {
        post([this] {
            // Clearing an empty set changes nothing the state file holds: it is not written again.
            if (state_.pending.empty()) return;
            state_.pending.clear();
            save();
            reschedule();
        });
    }

    void set_delegate(std::optional<DelegateRef> delegate) override {
        // Held weakly: whoever installs the delegate keeps it alive.
        void* instance = delegate ? delegate->instance() : nullptr;
        if (instance != nullptr) g_object_ref(instance);
        post([this, instance] {
            g_weak_ref_set(&delegate_, instance);
            if (instance != nullptr) g_object_unref(instance);
        });
    }

    std::vector<NotificationRequest> pending_requests() override {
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

private:
    void post(std::function<void()> work) { post_to(context_, std::move(work)); }

    void run() {
        g_main_context_push_thread_default(context_);
        LoadedState loaded = load_notification_state(options_.state_file, options_.bundle_identifier);
        state_ = std::move(loaded.state);
        if (loaded.damaged) {
            common::log::warn("the notification state in {} was damaged; starting empty", options_.state_file.string());
            write_state(/*start_over=*/true);
        }
        connect();
        reschedule();
        g_main_loop_run(loop_);
        if (save_pending_) write_state();
        disconnect();
        g_main_context_pop_thread_default(context_);
    }

    // --- the session bus ---

    bool connect() {
        if (bus_ != nullptr) return true;
        GError* error = nullptr;
        gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
        if (address != nullptr) {
            // A private connection: the shared one would end the process when the bus goes away.
            bus_ = g_dbus_connection_new_for_address_sync(
                address,
                GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                     G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                nullptr, nullptr, &error);
            g_free(address);
        }
        if (bus_ == nullptr) {
            common::log::warn("could not reach the session bus: {}", error != nullptr ? error->message : "no address");
            g_clear_error(&error);
            return false;
        }
        g_dbus_connection_set_exit_on_close(bus_, FALSE);
        watch_ = g_bus_watch_name_on_connection(bus_, service_name, G_BUS_NAME_WATCHER_FLAGS_NONE, on_service_appeared,
                                                on_service_vanished, this, nullptr);
        action_subscription_ = g_dbus_connection_signal_subscribe(
            bus_, service_name, service_interface, "ActionInvoked", service_path, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
            on_action_invoked, this, nullptr);
        closed_subscription_ = g_dbus_connection_signal_subscribe(
            bus_, service_name, service_interface, "NotificationClosed", service_path, nullptr,
            G_DBUS_SIGNAL_FLAGS_NONE, on_notification_closed, this, nullptr);
        return true;
    }

    void disconnect() {
        if (bus_ == nullptr) return;
        g_dbus_connection_signal_unsubscribe(bus_, action_subscription_);
        g_dbus_connection_signal_unsubscribe(bus_, closed_subscription_);
        g_bus_unwatch_name(watch_);
        // Notifications handed to the bus just before the centre stopped still go out.
        g_dbus_connection_flush_sync(bus_, nullptr, nullptr);
        g_dbus_connection_close_sync(bus_, nullptr, nullptr);
        g_object_unref(bus_);
        bus_ = nullptr;
    }

    static void on_service_appeared(GDBusConnection*, const gchar*, const gchar* owner, gpointer self) {
        static_cast<DbusNotificationCenter*>(self)->service_owner_ = owner;
    }

    static void on_service_vanished(GDBusConnection*, const gchar*, gpointer self) {
        auto* center = static_cast<DbusNotificationCenter*>(self);
        center->service_owner_.clear();
        center->shown_.clear();  // the service's identifiers mean nothing to its next owner
    }

    // Signals are taken only from the current owner of the service name: anyone on the bus can send
    // a signal that claims the service's interface.
    bool from_service(const gchar* sender) const {
        return sender != nullptr && !service_owner_.empty() && service_owner_ == sender;
    }

    static void on_action_invoked(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar*,
                                  GVariant* parameters, gpointer self) {
        auto* center = static_cast<DbusNotificationCenter*>(self);
        if (!center->from_service(sender) || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) return;
        guint32 id = 0;
        const gchar* action = nullptr;
        g_variant_get(parameters, "(u&s)", &id, &action);
        if (std::string_view(action) != "default") return;
        auto shown = center->shown_.find(id);
        if (shown == center->shown_.end()) return;
        NotificationResponse response{shown->second, default_action_identifier};
        if (std::optional<DelegateRef> delegate = center->delegate()) delegate->did_receive(response, [] {});
    }

    static void on_notification_closed(GDBusConnection*, const gchar* sender, const gchar*, const gchar*,
                                       const gchar*, GVariant* parameters, gpointer self) {
        auto* center = static_cast<DbusNotificationCenter*>(self);
        if (!center->from_service(sender) || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) return;
        guint32 id = 0;
        guint32 reason = 0;
        g_variant_get(parameters, "(uu)", &id, &reason);
        center->shown_.erase(id);
    }

    std::optional<DelegateRef> delegate() {
        gpointer instance = g_weak_ref_get(&delegate_);
        if (instance == nullptr) return std::nullopt;
        return DelegateRef::adopt(instance);
    }

    // --- permission ---

    void authorize(AuthorizationCompletion completion) {
        if (state_.authorization_status != authorization_not_determined || !options_.prompt) {
            completion(allows_notifications(state_.authorization_status), std::nullopt);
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

    void decided(std::optional<bool> allowed) {
        prompt_open_ = false;
        if (allowed) {
            state_.authorization_status = *allowed ? authorization_authorized : authorization_denied;
            save();
        }
        std::vector<AuthorizationCompletion> waiting;
        waiting.swap(awaiting_decision_);
        const bool granted = allows_notifications(state_.authorization_status);
        for (AuthorizationCompletion& completion : waiting) completion(granted, std::nullopt);
    }

    // --- requests ---

    void add(NotificationRequest request) {
        if (!allows_notifications(state_.authorization_status)) {
            common::log::info("notification {} not taken: notifications are not allowed", request.identifier);
            return;
        }
        if (!request.trigger) {
            present(std::move(request));
            return;
        }
        state_.pending.push_back(std::move(request));
        save();
        reschedule();
    }

    // Shows every pending request whose wall-clock reading has been reached, in the order they were
    // added, and arms the timer for the earliest of the rest.
    void reschedule() {
        if (timer_ != nullptr) {
            g_source_destroy(timer_);
            g_source_unref(timer_);
            timer_ = nullptr;
        }
        const std::int64_t now_ms = wall_clock_ms();
        std::vector<NotificationRequest> due;
        std::vector<NotificationRequest> waiting;
        std::optional<std::int64_t> earliest_ms;
        for (NotificationRequest& request : state_.pending) {
            std::optional<std::int64_t> moment = local_moment(request.trigger->components);
            if (!moment) {
                common::log::warn("notification {} dropped: its date cannot be placed on the clock", request.identifier);
                continue;
            }
            const std::int64_t moment_ms = *moment * 1000;
            if (moment_ms <= now_ms) {
                due.push_back(std::move(request));
            } else {
                if (!earliest_ms || moment_ms < *earliest_ms) earliest_ms = moment_ms;
                waiting.push_back(std::move(request));
            }
        }
        const bool changed = waiting.size() != state_.pending.size();
        state_.pending = std::move(waiting);
        if (changed) save();
        for (NotificationRequest& request : due) present(std::move(request));
        if (!earliest_ms) return;
        const std::int64_t wait_ms = std::min(*earliest_ms - now_ms, longest_wait_ms);
        timer_ = g_timeout_source_new(static_cast<guint>(wait_ms));
        g_source_set_callback(
            timer_,
            [](gpointer self) -> gboolean {
                auto* center = static_cast<DbusNotificationCenter*>(self);
                // The source is finished once this returns; reschedule must not destroy it again.
                g_source_unref(center->timer_);
                center->timer_ = nullptr;
                center->reschedule();
                return G_SOURCE_REMOVE;
            },
            this, nullptr);
        g_source_attach(timer_, context_);
    }

    void present(NotificationRequest request) {
        if (!allows_notifications(state_.authorization_status)) return;
        std::optional<DelegateRef> delegate = this->delegate();
        if (!delegate || !options_.app_in_front || !options_.app_in_front()) {
            deliver(request, full_presentation);
            return;
        }
        DeliveredNotification notification{request.identifier, request.content.title, request.content.body,
                                           request.content.user_info};
        auto answered = std::make_shared<std::atomic<bool>>(false);
        delegate->will_present(notification, [this, mailbox = mailbox_, answered,
                                              request = std::move(request)](std::uint64_t presentation) {
            if (answered->exchange(true)) return;
            mailbox->post([this, request, presentation] { deliver(request, presentation); });
        });
    }

    struct NotifyCall {
        DbusNotificationCenter* center;
        DeliveredNotification notification;
    };

    void deliver(const NotificationRequest& request, std::uint64_t presentation) {
        if ((presentation & (presentation_banner | presentation_list)) == 0) return;
        if (!connect()) return;
        const bool provisional = state_.authorization_status == authorization_provisional;
        const bool sound = request.content.default_sound && (presentation & presentation_sound) != 0 && !provisional;

        GVariantBuilder actions;
        g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
        g_variant_builder_add(&actions, "s", "default");
        g_variant_builder_add(&actions, "s", "Open");

        GVariantBuilder hints;
        g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
        g_variant_builder_add(&hints, "{sv}", "urgency", g_variant_new_byte(provisional ? 0 : 1));
        if (sound) g_variant_builder_add(&hints, "{sv}", "sound-name", g_variant_new_string(default_sound_name));
        else g_variant_builder_add(&hints, "{sv}", "suppress-sound", g_variant_new_boolean(TRUE));
        g_variant_builder_add(&hints, "{sv}", "x-request-identifier",
                              g_variant_new_string(bus_text(request.identifier).c_str()));
        if (!request.content.thread_identifier.empty()) {
            g_variant_builder_add(&hints, "{sv}", "x-thread-identifier",
                                  g_variant_new_string(bus_text(request.content.thread_identifier).c_str()));
        }
        if (request.content.user_info) {
            const std::string info = request.content.user_info->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
            g_variant_builder_add(&hints, "{sv}", "x-user-info", g_variant_new_string(bus_text(info).c_str()));
        }

        const std::string app_name = bus_text(options_.app_name);
        const std::string title = bus_text(request.content.title);
        const std::string body = bus_text(request.content.body);
        GVariant* parameters = g_variant_new("(susssasa{sv}i)", app_name.c_str(), 0u, "", title.c_str(), body.c_str(),
                                             &actions, &hints, -1);
        auto* call = new NotifyCall{this, DeliveredNotification{request.identifier, request.content.title,
                                                                request.content.body, request.content.user_info}};
        g_dbus_connection_call(bus_, service_name, service_path, service_interface, "Notify", parameters,
                               G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, on_notify_reply, call);
    }

    static void on_notify_reply(GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<NotifyCall> call(static_cast<NotifyCall*>(data));
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
        if (reply == nullptr) {
            common::log::warn("the notification service did not take {}: {}", call->notification.request_identifier,
                              error->message);
            g_error_free(error);
            return;
        }
        guint32 id = 0;
        g_variant_get(reply, "(u)", &id);
        g_variant_unref(reply);
        auto& shown = call->center->shown_;
        shown[id] = std::move(call->notification);
        // A service that never reports closing would make this grow without end: the oldest go first.
        while (shown.size() > max_remembered_notifications) shown.erase(shown.begin());
    }

    // Changes that come together (a whole new pending set) are written once, after the work already
    // queued; whatever is still unwritten when the centre stops is written then.
    void save() {
        if (save_pending_) return;
        save_pending_ = true;
        post([this] {
            if (!save_pending_) return;
            save_pending_ = false;
            write_state();
        });
    }

    void write_state(bool start_over = false) {
        common::result<void> saved =
            save_notification_state(options_.state_file, options_.bundle_identifier, state_, start_over);
        if (!saved) common::log::warn("could not keep the notification state: {}", saved.error());
    }

    DbusNotificationCenterOptions options_;
    GMainContext* context_;
    GMainLoop* loop_;
    std::shared_ptr<Mailbox> mailbox_;
    std::thread thread_;

    // Everything below belongs to the centre's thread.
    GDBusConnection* bus_ = nullptr;
    guint watch_ = 0;
    guint action_subscription_ = 0;
    guint closed_subscription_ = 0;
    std::string service_owner_;
    BundleNotificationState state_;
    GSource* timer_ = nullptr;
    std::map<guint32, DeliveredNotification> shown_;
    std::vector<AuthorizationCompletion> awaiting_decision_;
    bool prompt_open_ = false;
    bool save_pending_ = false;
    GWeakRef delegate_;
};

}  // namespace

std::shared_ptr<NotificationCenter> start_dbus_notification_center(DbusNotificationCenterOptions options) {
    return std::make_shared<DbusNotificationCenter>(std::move(options));
}

}  // namespace platform
