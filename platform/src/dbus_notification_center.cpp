#include "platform/dbus_notification_center.hpp"

#include <gio/gio.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <limits>
#include <map>
#include <set>
#include <thread>
#include <utility>

#include "common/log.hpp"
#include "notification_center_state.hpp"
#include "platform/glib.main_context.hpp"
#include "platform/notification_settings.hpp"

namespace platform {
namespace {

constexpr const char* service_name = "org.freedesktop.Notifications";
constexpr const char* service_path = "/org/freedesktop/Notifications";
constexpr const char* service_interface = "org.freedesktop.Notifications";
// A wall-clock reading is re-checked at least this often, so that a change of clock or time zone
// is noticed while a request waits.
constexpr std::int64_t longest_wait_ms = 10'000;

// How long a stopping centre waits for the service to answer for requests it was handed.
constexpr guint in_flight_grace_ms = 2000;

// How many shown notifications stay clickable when the service does not say they were closed.
constexpr std::size_t max_remembered_notifications = 512;

std::int64_t wall_clock_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// D-Bus strings are UTF-8 without NUL: a NUL becomes U+FFFD like any invalid byte sequence does.
std::string bus_text(const std::string& text) {
    std::string without_nul;
    without_nul.reserve(text.size());
    for (char c : text) {
        if (c == '\0')
            without_nul += "\xEF\xBF\xBD";
        else
            without_nul += c;
    }
    if (g_utf8_validate(without_nul.data(), static_cast<gssize>(without_nul.size()), nullptr)) return without_nul;
    gchar* valid = g_utf8_make_valid(without_nul.data(), static_cast<gssize>(without_nul.size()));
    std::string out(valid);
    g_free(valid);
    return out;
}

// Keeps the centre's main context alive for completions that may outlive the centre. Work posted
// after the centre has stopped is never run, only destroyed with the context.
struct Mailbox {
    explicit Mailbox(GMainContext* c) : context(g_main_context_ref(c)) {}
    ~Mailbox() { g_main_context_unref(context); }
    Mailbox(const Mailbox&) = delete;
    Mailbox& operator=(const Mailbox&) = delete;
    void post(std::function<void()> work) const { platform::post_to_main_context(context, std::move(work)); }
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
    void post(std::function<void()> work) { platform::post_to_main_context(context_, std::move(work)); }

    void run() {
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
    void settle_in_flight() {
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
        offer_settings();
        watch_ = g_bus_watch_name_on_connection(bus_, service_name, G_BUS_NAME_WATCHER_FLAGS_NONE, on_service_appeared,
                                                on_service_vanished, this, nullptr);
        action_subscription_ =
            g_dbus_connection_signal_subscribe(bus_, service_name, service_interface, "ActionInvoked", service_path,
                                               nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_action_invoked, this, nullptr);
        closed_subscription_ = g_dbus_connection_signal_subscribe(
            bus_, service_name, service_interface, "NotificationClosed", service_path, nullptr,
            G_DBUS_SIGNAL_FLAGS_NONE, on_notification_closed, this, nullptr);
        return true;
    }

    // The settings window reads and changes the permission through the centre while it runs.
    void offer_settings() {
        static const char* xml =
            "<node><interface name='org.korvo.NotificationCenter.Settings'>"
            "<method name='GetAuthorization'><arg type='x' name='status' direction='out'/></method>"
            "<method name='SetAuthorization'><arg type='x' name='status' direction='in'/></method>"
            "</interface></node>";
        static GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(xml, nullptr);
        static const GDBusInterfaceVTable vtable = {on_settings_call, nullptr, nullptr, {}};
        GError* error = nullptr;
        settings_object_ = g_dbus_connection_register_object(bus_, notification_center_object_path, node->interfaces[0],
                                                             &vtable, this, nullptr, &error);
        if (settings_object_ == 0) {
            common::log::warn("could not offer the notification settings: {}", error->message);
            g_clear_error(&error);
            return;
        }
        if (options_.serve) options_.serve(bus_);
        const std::string name = notification_center_bus_name(options_.bundle_identifier);
        GVariant* reply =
            g_dbus_connection_call_sync(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                        "RequestName", g_variant_new("(su)", name.c_str(), 4u /* do not queue */),
                                        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
        guint32 outcome = 0;
        if (reply != nullptr) {
            g_variant_get(reply, "(u)", &outcome);
            g_variant_unref(reply);
        }
        if (outcome != 1 /* primary owner */) {
            refused_ = true;
            common::log::warn("could not take the name {}: {}", name,
                              error != nullptr ? error->message : "another centre holds it");
        }
        g_clear_error(&error);
    }

    static void on_settings_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                                 GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
        auto* center = static_cast<DbusNotificationCenter*>(self);
        if (g_strcmp0(method, "GetAuthorization") == 0) {
            g_dbus_method_invocation_return_value(
                invocation, g_variant_new("(x)", static_cast<gint64>(center->state_.authorization_status)));
            return;
        }
        gint64 status = 0;
        g_variant_get(parameters, "(x)", &status);
        if (status < authorization_not_determined || status > authorization_ephemeral) {
            g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS,
                                                  "no such permission: %" G_GINT64_FORMAT, status);
            return;
        }
        if (center->state_.authorization_status != status) {
            center->state_.authorization_status = status;
            center->save();
        }
        g_dbus_method_invocation_return_value(invocation, nullptr);
    }

    void disconnect() {
        if (bus_ == nullptr) return;
        if (settings_object_ != 0) g_dbus_connection_unregister_object(bus_, settings_object_);
        g_dbus_connection_signal_unsubscribe(bus_, action_subscription_);
        g_dbus_connection_signal_unsubscribe(bus_, closed_subscription_);
        g_bus_unwatch_name(watch_);
        // Notifications handed to the bus just before the centre stopped still go out.
        g_dbus_connection_flush_sync(bus_, nullptr, nullptr);
        g_dbus_connection_close_sync(bus_, nullptr, nullptr);
        g_object_unref(bus_);
        bus_ = nullptr;
    }

    // A new owner of the service name: what it can do is asked before anything is sent to it, and
    // the notifications another owner showed are no longer its to click. Those this same owner showed
    // for an earlier run are taken over once it has said what it can do.
    static void on_service_appeared(GDBusConnection* bus, const gchar*, const gchar* owner, gpointer self) {
        auto* center = static_cast<DbusNotificationCenter*>(self);
        center->service_owner_ = owner;
        center->capabilities_.reset();
        center->starting_service_ = false;
        const std::string server = std::string(g_dbus_connection_get_guid(bus)) + " " + owner;
        // A bus name is never given twice, so the owner's earlier notifications can only be an earlier
        // run's: this run has sent nothing to it yet.
        center->take_over_due_ = center->state_.shown_by == server && !center->state_.shown.empty();
        if (center->state_.shown_by != server) {
            center->state_.shown_by = server;
            forget_shown(*center);
        }
        auto* call = new CapabilitiesCall{center, ++center->service_generation_};
        g_dbus_connection_call(bus, service_name, service_path, service_interface, "GetCapabilities", nullptr,
                               G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, nullptr,
                               on_capabilities_reply, call);
    }

    static void on_service_vanished(GDBusConnection*, const gchar*, gpointer self) {
        auto* center = static_cast<DbusNotificationCenter*>(self);
        ++center->service_generation_;
        center->service_owner_.clear();
        center->capabilities_.reset();
        center->take_over_due_ = false;
        // Its notifications went with it (also when it was gone before this run began): none of them
        // can be clicked any more, and none may keep anyone waiting for a click.
        forget_shown(*center);
        // What is waiting stays waiting; a service that can be started on demand is asked to start.
        center->flush();
    }

    struct CapabilitiesCall {
        DbusNotificationCenter* center;
        std::uint64_t generation;
    };

    static void on_capabilities_reply(GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<CapabilitiesCall> call(static_cast<CapabilitiesCall*>(data));
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
        DbusNotificationCenter* center = call->center;
        if (call->generation != center->service_generation_) {  // asked of an owner that has gone since
            if (reply != nullptr) g_variant_unref(reply);
            g_clear_error(&error);
            return;
        }
        std::set<std::string> capabilities;
        if (reply != nullptr) {
            GVariantIter* items = nullptr;
            const gchar* item = nullptr;
            g_variant_get(reply, "(as)", &items);
            while (g_variant_iter_loop(items, "&s", &item)) capabilities.insert(item);
            g_variant_iter_free(items);
            g_variant_unref(reply);
        } else {
            // A service that cannot say what it does is sent the plainest form: no markup, no actions.
            common::log::warn("the notification service did not say what it can do: {}", error->message);
            g_error_free(error);
        }
        center->capabilities_ = std::move(capabilities);
        if (center->take_over_due_) {
            center->take_over_due_ = false;
            center->take_over_shown();
        }
        center->flush();
    }

    static void forget_shown(DbusNotificationCenter& center) {
        if (center.state_.shown.empty()) return;
        center.state_.shown.clear();
        center.save();
    }

    struct TakeOverCall {
        DbusNotificationCenter* center;
        std::uint64_t generation;
        guint32 id;
    };

    // The service tells some clients of a click or a close only the connection that posted the
    // notification, and an earlier run's connection is gone. Each notification is posted again in its
    // own place, quietly, which makes it this connection's without a second bubble.
    void take_over_shown() {
        for (const auto& [id, notification] : state_.shown) {
            const ServiceNotification content{notification.request_identifier,
                                              {},
                                              notification.title,
                                              notification.body,
                                              notification.user_info,
                                              notification.actions,
                                              /*sound=*/false};
            g_dbus_connection_call(bus_, service_name, service_path, service_interface, "Notify",
                                   notify_parameters(content, id), G_VARIANT_TYPE("(u)"),
                                   G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, nullptr, on_take_over_reply,
                                   new TakeOverCall{this, service_generation_, id});
        }
    }

    static void on_take_over_reply(GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<TakeOverCall> call(static_cast<TakeOverCall*>(data));
        DbusNotificationCenter* center = call->center;
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
        guint32 id = 0;
        if (reply != nullptr) {
            g_variant_get(reply, "(u)", &id);
            g_variant_unref(reply);
        }
        // An owner that has gone since took its notifications along; they were forgotten then.
        if (call->generation != center->service_generation_) {
            g_clear_error(&error);
            return;
        }
        if (reply == nullptr) {
            // Whether it is still on screen cannot be known: it no longer waits for a click.
            common::log::info("the notification service did not take back notification {}: {}", call->id,
                              error->message);
            g_error_free(error);
            if (center->state_.shown.erase(call->id) > 0) center->save();
            return;
        }
        if (id == call->id) return;
        // The service no longer had it (closed while no centre ran) and showed it anew: that bubble
        // goes again at once, and the entry with it.
        g_dbus_connection_call(center->bus_, service_name, service_path, service_interface, "CloseNotification",
                               g_variant_new("(u)", id), nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, nullptr, nullptr,
                               nullptr);
        if (center->state_.shown.erase(call->id) > 0) center->save();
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
        auto shown = center->state_.shown.find(id);
        if (shown == center->state_.shown.end()) return;
        // Only the click and the buttons this notification was given: anything else the service reports
        // was never offered.
        const std::vector<NotificationAction>& offered = shown->second.actions;
        if (std::string_view(action) != default_action_identifier &&
            std::none_of(offered.begin(), offered.end(),
                         [action](const NotificationAction& button) { return button.identifier == action; }))
            return;
        NotificationResponse response{shown->second, action};
        // A clicked notification has done its work: it leaves the screen, as the desktop's services
        // do by themselves unless told otherwise (dunst does not when clicked from dunstctl), and
        // keeps nobody waiting for another click.
        center->state_.shown.erase(shown);
        center->save();
        g_dbus_connection_call(center->bus_, service_name, service_path, service_interface, "CloseNotification",
                               g_variant_new("(u)", id), nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, nullptr, nullptr,
                               nullptr);
        if (std::optional<DelegateRef> delegate = center->delegate()) delegate->did_receive(response, [] {});
    }

    static void on_notification_closed(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar*,
                                       GVariant* parameters, gpointer self) {
        auto* center = static_cast<DbusNotificationCenter*>(self);
        if (!center->from_service(sender) || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) return;
        guint32 id = 0;
        guint32 reason = 0;
        g_variant_get(parameters, "(uu)", &id, &reason);
        if (center->state_.shown.erase(id) > 0) center->save();
    }

    std::optional<DelegateRef> delegate() {
        gpointer instance = g_weak_ref_get(&delegate_);
        if (instance == nullptr) return std::nullopt;
        return DelegateRef::adopt(instance);
    }

    // --- permission ---

    void authorize(AuthorizationCompletion completion) {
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

    void decided(std::optional<bool> allowed) {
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

    // --- requests ---

    void add(NotificationRequest request) {
        if (!is_granted(state_.authorization_status)) {
            common::log::info("notification {} not taken: notifications are not allowed", request.identifier);
            return;
        }
        if (!request.trigger) {
            present(std::move(request));
            return;
        }
        // A request with the identifier of one still waiting takes its place.
        std::erase_if(state_.pending,
                      [&](const NotificationRequest& waiting) { return waiting.identifier == request.identifier; });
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
                common::log::warn("notification {} dropped: its date cannot be placed on the clock",
                                  request.identifier);
                continue;
            }
            std::int64_t moment_ms = 0;
            // A moment too far to count in milliseconds is never reached.
            if (__builtin_mul_overflow(*moment, std::int64_t{1000}, &moment_ms)) {
                moment_ms =
                    *moment < 0 ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
            }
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
        const std::int64_t wait_ms = *earliest_ms - now_ms < longest_wait_ms ? *earliest_ms - now_ms : longest_wait_ms;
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

    // A request whose time has come: the delegate decides how it shows while the app is in front;
    // then it waits among the undelivered until a notification service takes it.
    void present(NotificationRequest request) {
        if (!is_granted(state_.authorization_status)) return;
        std::optional<DelegateRef> delegate = this->delegate();
        const bool ask_delegate = delegate && options_.app_in_front && options_.app_in_front();
        UndeliveredRequest& waiting = enqueue(std::move(request), full_presentation, /*deciding=*/ask_delegate);
        if (!ask_delegate) {
            flush();
            return;
        }
        DeliveredNotification notification = delivered_form(waiting.request);
        auto answered = std::make_shared<std::atomic<bool>>(false);
        delegate->will_present(notification, [this, mailbox = mailbox_, answered,
                                              sequence = waiting.sequence](std::uint64_t presentation) {
            if (answered->exchange(true)) return;
            mailbox->post([this, sequence, presentation] { decided_presentation(sequence, presentation); });
        });
    }

    static DeliveredNotification delivered_form(const NotificationRequest& request) {
        return DeliveredNotification{request.identifier, request.content.title, request.content.body,
                                     request.content.user_info, request.content.actions};
    }

    // A new request replaces an undelivered one with its identifier, unless that one is already on its
    // way to the service (then the new one follows it and replaces it on screen).
    UndeliveredRequest& enqueue(NotificationRequest request, std::uint64_t presentation, bool deciding) {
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

    UndeliveredRequest* undelivered(std::uint64_t sequence) {
        for (UndeliveredRequest& waiting : state_.undelivered) {
            if (waiting.sequence == sequence) return &waiting;
        }
        return nullptr;
    }

    void decided_presentation(std::uint64_t sequence, std::uint64_t presentation) {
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
    void flush() {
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

    // A desktop that starts its notification service on demand gets the request to start it; where no
    // service can be started, the requests wait for one to appear.
    void start_service() {
        if (starting_service_) return;
        starting_service_ = true;
        g_dbus_connection_call(
            bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "StartServiceByName",
            g_variant_new("(su)", service_name, 0u), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer self) {
                GError* error = nullptr;
                GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
                // Either way the name's owner, when one comes, is announced by the watch; a failure
                // (no service to start) leaves the requests waiting for it.
                if (reply != nullptr) g_variant_unref(reply);
                g_clear_error(&error);
                static_cast<DbusNotificationCenter*>(self)->starting_service_ = false;
            },
            this);
    }

    std::optional<guint32> shown_id_of(const std::string& identifier) const {
        std::optional<guint32> found;
        for (const auto& [id, notification] : state_.shown) {
            if (notification.request_identifier == identifier) found = id;  // the latest, if several
        }
        return found;
    }

    struct NotifyCall {
        DbusNotificationCenter* center;
        std::uint64_t sequence;
        std::uint64_t generation;
        std::optional<guint32> replaced;
    };

    static std::string markup_escaped(const std::string& text) {
        gchar* escaped = g_markup_escape_text(text.data(), static_cast<gssize>(text.size()));
        std::string out(escaped);
        g_free(escaped);
        return out;
    }

    // One notification as the service is sent it.
    struct ServiceNotification {
        const std::string& identifier;
        std::string thread_identifier;
        const std::string& title;
        const std::string& body;
        const std::optional<nlohmann::json>& user_info;
        const std::vector<NotificationAction>& actions;
        bool sound;
    };

    GVariant* notify_parameters(const ServiceNotification& notification, guint32 replaces) const {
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
            const std::string info =
                notification.user_info->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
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

    void send(UndeliveredRequest& waiting) {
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
                               G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, nullptr, on_notify_reply,
                               call);
    }

    static void on_notify_reply(GObject* source, GAsyncResult* result, gpointer data) {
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
        // The state belongs to the process that holds the name.
        if (refused_ && options_.name_refused) return;
        common::result<void> saved =
            save_notification_state(options_.state_file, options_.bundle_identifier, state_, start_over);
        if (!saved) common::log::warn("could not keep the notification state: {}", saved.error());
        report_activity();
    }

    void report_activity() {
        if (!options_.activity) return;
        options_.activity(NotificationCenterActivity{state_.authorization_status, state_.pending.size(),
                                                     state_.undelivered.size(), state_.shown.size()});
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
    guint settings_object_ = 0;
    std::string service_owner_;
    std::uint64_t service_generation_ = 0;               // counts the service's owners, so late replies are recognised
    std::optional<std::set<std::string>> capabilities_;  // of the current owner, once it has said
    bool starting_service_ = false;
    std::uint64_t last_sequence_ = 0;
    BundleNotificationState state_;
    GSource* timer_ = nullptr;
    std::vector<AuthorizationCompletion> awaiting_decision_;
    bool prompt_open_ = false;
    bool save_pending_ = false;
    bool refused_ = false;        // another process holds the centre's name
    bool take_over_due_ = false;  // the service's owner showed notifications for an earlier run
    GWeakRef delegate_;
};

}  // namespace

std::shared_ptr<NotificationCenter> start_dbus_notification_center(DbusNotificationCenterOptions options) {
    return std::make_shared<DbusNotificationCenter>(std::move(options));
}

}  // namespace platform
