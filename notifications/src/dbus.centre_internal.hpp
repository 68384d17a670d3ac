#pragma once
// The centre on the desktop's notification service, shared by the files that make it up, one concern
// each: its life and thread (dbus.centre.cpp), the session bus and the centre's name
// (dbus.centre_bus.cpp), the service's owner and capabilities (dbus.centre_capabilities.cpp), the
// timers of calendar-triggered requests (dbus.centre_schedule.cpp), presentation and escaping
// (dbus.centre_presentation.cpp), clicks and closes (dbus.centre_clicks.cpp), and the state file
// (dbus.centre_persistence.cpp). Everything but the public members runs on the centre's own thread.
#include <gio/gio.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "dbus.state.hpp"
#include "korvo/notifications/dbus.centre.hpp"
#include "platform/glib.main_context.hpp"

namespace platform::freedesktop {

inline constexpr const char* service_name = "org.freedesktop.Notifications";
inline constexpr const char* service_path = "/org/freedesktop/Notifications";
inline constexpr const char* service_interface = "org.freedesktop.Notifications";

// D-Bus strings are UTF-8 without NUL: a NUL becomes U+FFFD like any invalid byte sequence does.
std::string bus_text(const std::string& text);

// The page's plain text as a service that reads markup shows it.
std::string markup_escaped(const std::string& text);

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
    explicit DbusNotificationCenter(DbusNotificationCenterOptions options);
    ~DbusNotificationCenter() override;
    void request_authorization(std::uint64_t, AuthorizationCompletion completion) override;
    void get_notification_settings(SettingsCompletion completion) override;
    void add_request(NotificationRequest request) override;
    void remove_all_pending_requests() override;
    void set_delegate(std::optional<NotificationDelegate> delegate) override;
    std::vector<NotificationRequest> pending_requests() override;

  private:
    void post(std::function<void()> work) { platform::post_to_main_context(context_, std::move(work)); }

    // life and thread (dbus.centre.cpp)
    void run();
    void settle_in_flight();

    // the session bus and the centre's name (dbus.centre_bus.cpp)
    bool connect();
    void offer_settings();
    static void on_settings_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                                 GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self);
    void disconnect();

    // the notification service: its owner, what it can do, starting it (dbus.centre_capabilities.cpp)
    static void on_service_appeared(GDBusConnection* bus, const gchar*, const gchar* owner, gpointer self);
    static void on_service_vanished(GDBusConnection*, const gchar*, gpointer self);
    struct CapabilitiesCall {
        DbusNotificationCenter* center;
        std::uint64_t generation;
    };
    static void on_capabilities_reply(GObject* source, GAsyncResult* result, gpointer data);
    void start_service();

    // shown notifications: taken over from an earlier run, clicked, closed (dbus.centre_clicks.cpp)
    struct TakeOverCall {
        DbusNotificationCenter* center;
        std::uint64_t generation;
        guint32 id;
    };
    void take_over_shown();
    static void on_take_over_reply(GObject* source, GAsyncResult* result, gpointer data);
    bool from_service(const gchar* sender) const;
    static void on_action_invoked(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar*,
                                  GVariant* parameters, gpointer self);
    static void on_notification_closed(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar*,
                                       GVariant* parameters, gpointer self);

    // permission (dbus.centre.cpp)
    void authorize(AuthorizationCompletion completion);
    void decided(std::optional<bool> allowed);

    // requests waiting for their time (dbus.centre_schedule.cpp)
    void add(NotificationRequest request);
    void reschedule();

    // presentation: due requests handed to the service, escaped for it (dbus.centre_presentation.cpp)
    void present(NotificationRequest request);
    static DeliveredNotification delivered_form(const NotificationRequest& request);
    UndeliveredRequest& enqueue(NotificationRequest request, std::uint64_t presentation, bool deciding);
    UndeliveredRequest* undelivered(std::uint64_t sequence);
    void decided_presentation(std::uint64_t sequence, std::uint64_t presentation);
    void flush();
    std::optional<guint32> shown_id_of(const std::string& identifier) const;
    struct NotifyCall {
        DbusNotificationCenter* center;
        std::uint64_t sequence;
        std::uint64_t generation;
        std::optional<guint32> replaced;
    };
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
    GVariant* notify_parameters(const ServiceNotification& notification, guint32 replaces) const;
    void send(UndeliveredRequest& waiting);
    static void on_notify_reply(GObject* source, GAsyncResult* result, gpointer data);

    // persistence: the state file and the activity report (dbus.centre_persistence.cpp)
    void save();
    void write_state(bool start_over = false);
    void report_activity();
    static void forget_shown(DbusNotificationCenter& center);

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
    std::optional<NotificationDelegate> delegate_;
};

}  // namespace platform::freedesktop
