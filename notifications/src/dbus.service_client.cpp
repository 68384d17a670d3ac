#include <gio/gio.h>

#include <atomic>
#include <deque>
#include <future>
#include <thread>
#include <utility>

#include "common/log.hpp"
#include "dbus.session_bus.hpp"
#include "korvo/notifications/dbus.service.hpp"
#include "korvo/notifications/dbus.settings.hpp"
#include "platform/glib.main_context.hpp"

namespace platform {
namespace {

// How long calls wait for a service that was started to take its name before they are dropped.
constexpr guint service_start_limit_ms = 15'000;

// One call to the service, kept until it is answered. `answered` gets the reply, or null when the
// call cannot be answered (the completion it holds is then destroyed unanswered).
struct ServiceCall {
    ServiceCall(const char* method, GVariant* parameters, const GVariantType* reply_type, int timeout_ms,
                std::function<void(GVariant*)> answered)
        : method(method),
          parameters(parameters != nullptr ? g_variant_ref_sink(parameters) : nullptr),
          reply_type(reply_type),
          timeout_ms(timeout_ms),
          answered(std::move(answered)) {}
    ~ServiceCall() {
        if (parameters != nullptr) g_variant_unref(parameters);
    }
    ServiceCall(const ServiceCall&) = delete;
    ServiceCall& operator=(const ServiceCall&) = delete;

    const char* method;
    GVariant* parameters;
    const GVariantType* reply_type;
    int timeout_ms;
    std::function<void(GVariant*)> answered;
    bool retried = false;
};

// At idle priority: the bus's own messages on this context are handled before the queued work.
void post_to(GMainContext* context, std::function<void()> work) {
    platform::post_to_main_context(context, std::move(work), G_PRIORITY_DEFAULT_IDLE);
}

class NotificationServiceClient final : public NotificationCenter {
  public:
    explicit NotificationServiceClient(NotificationServiceClientOptions options)
        : options_(std::move(options)),
          name_(notification_center_bus_name(options_.bundle_identifier)),
          context_(g_main_context_new()),
          loop_(g_main_loop_new(context_, FALSE)) {
        thread_ = std::thread([this] { run(); });
    }

    ~NotificationServiceClient() override {
        post([this] { g_main_loop_quit(loop_); });
        thread_.join();
        g_main_loop_unref(loop_);
        g_main_context_unref(context_);
    }

    void request_authorization(std::uint64_t options, AuthorizationCompletion completion) override {
        auto holder = std::make_shared<AuthorizationCompletion>(std::move(completion));
        // The user may take their time over the prompt: no time limit.
        call("RequestAuthorization", g_variant_new("(t)", static_cast<guint64>(options)), G_VARIANT_TYPE("(b)"),
             G_MAXINT, [holder](GVariant* reply) {
                 if (reply == nullptr) return;
                 gboolean granted = FALSE;
                 g_variant_get(reply, "(b)", &granted);
                 (*holder)(granted != FALSE, std::nullopt);
             });
    }

    void get_notification_settings(SettingsCompletion completion) override {
        auto holder = std::make_shared<SettingsCompletion>(std::move(completion));
        call("GetNotificationSettings", nullptr, G_VARIANT_TYPE("(x)"), -1, [holder](GVariant* reply) {
            if (reply == nullptr) return;
            gint64 status = 0;
            g_variant_get(reply, "(x)", &status);
            (*holder)(NotificationSettings{status});
        });
    }

    void add_request(NotificationRequest request) override {
        call("AddRequest", g_variant_new("(s)", request_text(request).c_str()), nullptr, -1, [](GVariant*) {});
    }

    void remove_all_pending_requests() override {
        call("RemoveAllPendingRequests", nullptr, nullptr, -1, [](GVariant*) {});
    }

    void set_delegate(std::optional<NotificationDelegate> delegate) override {
        post([this, delegate = std::move(delegate)]() mutable {
            delegate_ = std::move(delegate);
            if (!delegate_) return;
            // An app attaches its delegate once it has started (after its first page): the service starts
            // with it, so that what came due while neither ran is shown and a click can come back to the app.
            if (bus_ != nullptr && owner_.empty()) start_service();
            attach_delegate();
        });
    }

    std::vector<NotificationRequest> pending_requests() override {
        if (std::this_thread::get_id() == thread_.get_id()) {
            common::log::warn("the pending notifications cannot be read from the centre's own thread");
            return {};
        }
        auto answer = std::make_shared<std::promise<std::vector<NotificationRequest>>>();
        std::future<std::vector<NotificationRequest>> result = answer->get_future();
        call("PendingRequests", nullptr, G_VARIANT_TYPE("(s)"), -1, [answer](GVariant* reply) {
            std::vector<NotificationRequest> requests;
            if (reply != nullptr) {
                const gchar* text = nullptr;
                g_variant_get(reply, "(&s)", &text);
                if (auto read = requests_from_text(text))
                    requests = std::move(*read);
                else
                    common::log::warn("the notification service sent pending requests that cannot be read");
            }
            answer->set_value(std::move(requests));
        });
        return result.get();
    }

  private:
    void post(std::function<void()> work) { post_to(context_, std::move(work)); }

    void call(const char* method, GVariant* parameters, const GVariantType* reply_type, int timeout_ms,
              std::function<void(GVariant*)> answered) {
        auto pending = std::make_shared<ServiceCall>(method, parameters, reply_type, timeout_ms, std::move(answered));
        post([this, pending] {
            queue_.push_back(pending);
            pump();
        });
    }

    void run() {
        g_main_context_push_thread_default(context_);
        connect();
        g_main_loop_run(loop_);
        // Calls that never went out are dropped unanswered.
        drop_waiting_calls();
        disconnect();
        g_main_context_pop_thread_default(context_);
    }

    void connect() {
        common::result<GDBusConnection*> bus = freedesktop::open_session_bus();
        if (!bus) {
            common::log::warn("could not reach the session bus: {}", bus.error().text);
            return;
        }
        bus_ = *bus;
        GError* error = nullptr;
        static GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(notification_delegate_introspection, nullptr);
        static const GDBusInterfaceVTable vtable = {on_delegate_call, nullptr, nullptr, {}};
        delegate_object_ = g_dbus_connection_register_object(bus_, notification_delegate_object_path,
                                                             node->interfaces[0], &vtable, this, nullptr, &error);
        if (delegate_object_ == 0) {
            common::log::warn("could not offer the notification delegate: {}", error->message);
            g_clear_error(&error);
        }
        watch_ = g_bus_watch_name_on_connection(bus_, name_.c_str(), G_BUS_NAME_WATCHER_FLAGS_NONE, on_appeared,
                                                on_vanished, this, nullptr);
    }

    void disconnect() {
        stop_waiting_for_service();
        if (bus_ == nullptr) return;
        if (delegate_object_ != 0) g_dbus_connection_unregister_object(bus_, delegate_object_);
        g_bus_unwatch_name(watch_);
        // Calls handed to the bus just before the centre stopped still go out.
        g_dbus_connection_flush_sync(bus_, nullptr, nullptr);
        g_dbus_connection_close_sync(bus_, nullptr, nullptr);
        g_object_unref(bus_);
        bus_ = nullptr;
    }

    static void on_appeared(GDBusConnection*, const gchar*, const gchar* owner, gpointer self) {
        auto* client = static_cast<NotificationServiceClient*>(self);
        client->owner_ = owner;
        client->stop_waiting_for_service();
        // A new service (started now, or again after an update) learns of the delegate first.
        client->attach_delegate();
        client->pump();
    }

    static void on_vanished(GDBusConnection*, const gchar*, gpointer self) {
        auto* client = static_cast<NotificationServiceClient*>(self);
        client->owner_.clear();
        client->pump();
    }

    // Sends every waiting call, in order, once the service owns its name; starts it otherwise.
    void pump() {
        if (queue_.empty()) return;
        if (bus_ == nullptr) {
            drop_waiting_calls();
            return;
        }
        if (owner_.empty()) {
            start_service();
            return;
        }
        while (!queue_.empty()) {
            send(queue_.front());
            queue_.pop_front();
        }
    }

    void drop_waiting_calls() {
        std::deque<std::shared_ptr<ServiceCall>> dropped;
        dropped.swap(queue_);
        for (const auto& waiting : dropped) waiting->answered(nullptr);
    }

    struct InFlight {
        NotificationServiceClient* client;
        std::shared_ptr<ServiceCall> call;
    };

    void send(const std::shared_ptr<ServiceCall>& waiting) {
        g_dbus_connection_call(bus_, name_.c_str(), notification_center_object_path, notification_service_interface,
                               waiting->method, waiting->parameters, waiting->reply_type,
                               G_DBUS_CALL_FLAGS_NO_AUTO_START, waiting->timeout_ms, nullptr, on_reply,
                               new InFlight{this, waiting});
    }

    static void on_reply(GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<InFlight> in_flight(static_cast<InFlight*>(data));
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
        if (reply != nullptr) {
            in_flight->call->answered(reply);
            g_variant_unref(reply);
            return;
        }
        // The service went away with the call (it stopped, or restarts from an updated bundle): the
        // call goes once more to whoever owns the name next.
        const bool service_gone = g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
                                  g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER) ||
                                  g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NO_REPLY);
        NotificationServiceClient* client = in_flight->client;
        if (service_gone && !in_flight->call->retried) {
            in_flight->call->retried = true;
            g_error_free(error);
            client->queue_.push_back(in_flight->call);
            client->pump();
            return;
        }
        common::log::warn("the notification service did not answer {}: {}", in_flight->call->method, error->message);
        g_error_free(error);
        in_flight->call->answered(nullptr);
    }

    // Starts the service from the app's bundle; calls wait until it owns its name, for a while.
    void start_service() {
        if (start_limit_ != nullptr) return;
        gchar* argv[] = {const_cast<gchar*>(options_.program.c_str()),
                         const_cast<gchar*>(notification_service_argument), nullptr};
        GError* error = nullptr;
        // Not reaped here: GLib detaches the service, which outlives the app. Its output goes nowhere,
        // so that it keeps no pipe of whoever started the app open.
        if (!g_spawn_async(
                nullptr, argv, nullptr,
                GSpawnFlags(G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL | G_SPAWN_STDIN_FROM_DEV_NULL),
                nullptr, nullptr, nullptr, &error)) {
            common::log::warn("could not start the notification service {}: {}", options_.program.string(),
                              error->message);
            g_error_free(error);
            drop_waiting_calls();
            return;
        }
        start_limit_ = g_timeout_source_new(service_start_limit_ms);
        g_source_set_callback(
            start_limit_,
            [](gpointer self) -> gboolean {
                auto* client = static_cast<NotificationServiceClient*>(self);
                g_source_unref(client->start_limit_);
                client->start_limit_ = nullptr;
                if (client->owner_.empty()) {
                    common::log::warn("the notification service {} did not start", client->options_.program.string());
                    client->drop_waiting_calls();
                }
                return G_SOURCE_REMOVE;
            },
            this, nullptr);
        g_source_attach(start_limit_, context_);
    }

    void stop_waiting_for_service() {
        if (start_limit_ == nullptr) return;
        g_source_destroy(start_limit_);
        g_source_unref(start_limit_);
        start_limit_ = nullptr;
    }

    // The service calls the delegate through this connection from now on; with no service running,
    // it is told when it next starts.
    void attach_delegate() {
        if (bus_ == nullptr || owner_.empty() || delegate_object_ == 0 || !delegate_) return;
        g_dbus_connection_call(
            bus_, name_.c_str(), notification_center_object_path, notification_service_interface, "AttachDelegate",
            nullptr, nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer) {
                GError* error = nullptr;
                GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
                // A service that went away meanwhile is told again by on_appeared.
                if (reply != nullptr) g_variant_unref(reply);
                g_clear_error(&error);
            },
            nullptr);
    }

    // The delegate object offers one method, DidReceive.
    static void on_delegate_call(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar*,
                                 GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
        auto* client = static_cast<NotificationServiceClient*>(self);
        // Only the service that owns the centre's name speaks for the notification centre.
        if (client->owner_.empty() || g_strcmp0(sender, client->owner_.c_str()) != 0) {
            g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_ACCESS_DENIED,
                                                  "only the notification centre may call the delegate");
            return;
        }
        const gchar* text = nullptr;
        g_variant_get(parameters, "(&s)", &text);
        std::optional<NotificationResponse> response = response_from_text(text);
        if (!response) {
            g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS,
                                                  "the response cannot be read");
            return;
        }
        g_dbus_method_invocation_return_value(invocation, nullptr);
        if (client->delegate_ && client->delegate_->did_receive) client->delegate_->did_receive(*response, [] {});
    }

    NotificationServiceClientOptions options_;
    std::string name_;
    GMainContext* context_;
    GMainLoop* loop_;
    std::thread thread_;

    // Everything below belongs to the client's thread.
    GDBusConnection* bus_ = nullptr;
    guint watch_ = 0;
    guint delegate_object_ = 0;
    std::string owner_;
    std::deque<std::shared_ptr<ServiceCall>> queue_;
    GSource* start_limit_ = nullptr;
    std::optional<NotificationDelegate> delegate_;
};

}  // namespace

std::shared_ptr<NotificationCenter> start_notification_service_client(NotificationServiceClientOptions options) {
    return std::make_shared<NotificationServiceClient>(std::move(options));
}

}  // namespace platform
