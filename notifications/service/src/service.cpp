#include "service.hpp"

#include <gio/gio.h>
#include <gtk/gtk.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/log.hpp"
#include "korvo/notifications/dbus.centre.hpp"
#include "korvo/notifications/dbus.service.hpp"
#include "korvo/notifications/dbus.settings.hpp"
#include "korvo/notifications/gtk.permission_prompt.hpp"
#include "korvo/notifications/notification.hpp"
#include "platform/bundle.hpp"
#include "platform/glib.main_context.hpp"

namespace korvo::notification_center {
namespace {

namespace fs = std::filesystem;
using namespace platform;

// How long the service stays with nothing to do before it ends, so that a burst of calls from the app
// does not start it again and again.
constexpr guint idle_grace_ms = 5'000;
// How often the program on disk is compared with the one running, besides whenever the app attaches.
constexpr guint update_check_ms = 60'000;
// An app started for a click that has not attached yet is started again only after this long.
constexpr gint64 relaunch_interval_us = 20'000'000;

struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
};

std::optional<FileIdentity> identity_of(const fs::path& file) {
    struct stat status {};
    if (::stat(file.c_str(), &status) != 0) return std::nullopt;
    return FileIdentity{status.st_dev, status.st_ino};
}

// At idle priority: the bus's own messages on this context are handled before the queued work.
void post_to(GMainContext* context, std::function<void()> work) {
    platform::post_to_main_context(context, std::move(work), G_PRIORITY_DEFAULT_IDLE);
}

// A method call of the app that is answered later: exactly one reply, an error when the centre
// drops the completion unanswered.
struct PendingReply {
    PendingReply(GDBusMethodInvocation* invocation, std::function<void()> done)
        : invocation(invocation), done(std::move(done)) {}
    ~PendingReply() {
        if (!answered)
            g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_FAILED,
                                                  "the notification centre gave no answer");
        if (done) done();
    }
    PendingReply(const PendingReply&) = delete;
    PendingReply& operator=(const PendingReply&) = delete;
    void answer(GVariant* value) {
        if (answered.exchange(true)) return;
        g_dbus_method_invocation_return_value(invocation, value);
    }
    GDBusMethodInvocation* invocation;
    std::function<void()> done;
    std::atomic<bool> answered{false};
};

// Everything but `quit_main` runs on the centre's thread: the method calls, the delegate, the timers.
class Service {
  public:
    Service(Bundle bundle, fs::path program)
        : bundle_(std::move(bundle)), program_(std::move(program)), program_identity_(identity_of(program_)) {}

    int run() {
        main_loop_ = g_main_loop_new(nullptr, FALSE);
        const bool has_display = gtk_init_check(nullptr, nullptr);
        DbusNotificationCenterOptions options;
        options.bundle_identifier = *bundle_.identifier;
        options.app_name = bundle_.name.value_or(*bundle_.identifier);
        options.state_file = default_notification_state_file();
        if (has_display)
            options.prompt = gtk_permission_prompt([asker = asker_]() -> std::optional<pid_t> {
                const pid_t pid = asker->load();
                return pid > 0 ? std::optional<pid_t>(pid) : std::nullopt;
            });
        else
            common::log::warn("no display: the permission cannot be asked for");
        options.serve = [this](GDBusConnection* bus) { serve(bus); };
        options.name_refused = [this] {
            common::log::info("another notification centre runs for {}", *bundle_.identifier);
            quit_main();
        };
        options.activity = [this](const NotificationCenterActivity& activity) { changed(activity); };
        center_ = start_dbus_notification_center(std::move(options));

        // The service's delegate speaks for the app, attached or not. It has no will_present: every
        // notification shows with full_presentation, which is all the app's delegate would answer.
        NotificationDelegate delegate;
        delegate.did_receive = [this](const NotificationResponse& response, const ResponseCompletion& completion) {
            did_receive(response);
            completion();
        };
        center_->set_delegate(std::move(delegate));

        g_main_loop_run(main_loop_);
        center_.reset();  // every reply in flight settled, the state written
        if (bus_ != nullptr) g_object_unref(bus_);
        g_main_loop_unref(main_loop_);
        if (restart_) restart();
        return 0;
    }

  private:
    void quit_main() {
        post_to(g_main_context_default(), [this] { g_main_loop_quit(main_loop_); });
    }

    // --- the bus ---

    void serve(GDBusConnection* bus) {
        bus_ = G_DBUS_CONNECTION(g_object_ref(bus));
        context_ = g_main_context_get_thread_default();
        static GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(notification_service_introspection, nullptr);
        static const GDBusInterfaceVTable vtable = {on_call, nullptr, nullptr, {}};
        GError* error = nullptr;
        if (g_dbus_connection_register_object(bus, notification_center_object_path, node->interfaces[0], &vtable, this,
                                              nullptr, &error) == 0) {
            common::log::error("could not offer the notification centre: {}", error->message);
            g_clear_error(&error);
            quit_main();
            return;
        }
        // The session ends, or the bus goes away: so does the service.
        g_signal_connect(bus, "closed", G_CALLBACK(+[](GDBusConnection*, gboolean, GError*, gpointer self) {
                             static_cast<Service*>(self)->quit_main();
                         }),
                         this);
        GSource* check = g_timeout_source_new(update_check_ms);
        g_source_set_callback(
            check,
            [](gpointer self) -> gboolean {
                static_cast<Service*>(self)->check_for_update();
                return G_SOURCE_CONTINUE;
            },
            this, nullptr);
        g_source_attach(check, context_);
        g_source_unref(check);
    }

    static void on_call(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* method,
                        GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
        static_cast<Service*>(self)->call(sender, method, parameters, invocation);
    }

    void call(const gchar* sender, std::string_view method, GVariant* parameters, GDBusMethodInvocation* invocation) {
        if (method == "RequestAuthorization") {
            guint64 options = 0;
            g_variant_get(parameters, "(t)", &options);
            asker_->store(process_of(sender));
            ++asking_;
            auto reply = std::make_shared<PendingReply>(invocation, [this] {
                post_to(context_, [this] {
                    --asking_;
                    evaluate();
                });
            });
            evaluate();
            center_->request_authorization(options, [reply](bool granted, const std::optional<std::string>&) {
                reply->answer(g_variant_new("(b)", granted));
            });
        } else if (method == "GetNotificationSettings") {
            auto reply = std::make_shared<PendingReply>(invocation, nullptr);
            center_->get_notification_settings([reply](const NotificationSettings& settings) {
                reply->answer(g_variant_new("(x)", static_cast<gint64>(settings.authorization_status)));
            });
        } else if (method == "AddRequest") {
            const gchar* text = nullptr;
            g_variant_get(parameters, "(&s)", &text);
            std::optional<NotificationRequest> request = request_from_text(text);
            if (!request) {
                g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS,
                                                      "the request cannot be read");
                return;
            }
            center_->add_request(std::move(*request));
            g_dbus_method_invocation_return_value(invocation, nullptr);
        } else if (method == "RemoveAllPendingRequests") {
            center_->remove_all_pending_requests();
            g_dbus_method_invocation_return_value(invocation, nullptr);
        } else if (method == "PendingRequests") {
            // Answered after the calls already taken (they reach the centre as posted work).
            post_to(context_, [this, invocation] {
                g_dbus_method_invocation_return_value(
                    invocation, g_variant_new("(s)", requests_text(center_->pending_requests()).c_str()));
            });
        } else if (method == "AttachDelegate") {
            g_dbus_method_invocation_return_value(invocation, nullptr);
            attach(sender);
        }
    }

    // The process behind a connection, as the bus knows it (0 when it cannot tell): the permission prompt
    // belongs to that process's window, found by the process id, never by a window a caller names.
    pid_t process_of(const gchar* sender) {
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_sync(
            bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetConnectionUnixProcessID",
            g_variant_new("(s)", sender), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
        if (reply == nullptr) {
            common::log::info("the permission prompt stands alone: the asking process is not known: {}",
                              error->message);
            g_clear_error(&error);
            return 0;
        }
        guint32 pid = 0;
        g_variant_get(reply, "(u)", &pid);
        g_variant_unref(reply);
        return static_cast<pid_t>(pid);
    }

    // --- the app ---

    void attach(const std::string& owner) {
        if (app_owner_ != owner) {
            if (app_watch_ != 0) g_bus_unwatch_name(app_watch_);
            app_owner_ = owner;
            app_watch_ = g_bus_watch_name_on_connection(bus_, owner.c_str(), G_BUS_NAME_WATCHER_FLAGS_NONE, nullptr,
                                                        on_app_vanished, this, nullptr);
        }
        // The app that was started has come: the next click with no app attached starts one at once.
        last_launch_us_ = 0;
        std::vector<NotificationResponse> held;
        held.swap(held_);
        for (NotificationResponse& response : held) hand_to_app(std::move(response));
        evaluate();
        check_for_update();
    }

    static void on_app_vanished(GDBusConnection*, const gchar*, gpointer self) {
        auto* service = static_cast<Service*>(self);
        g_bus_unwatch_name(service->app_watch_);
        service->app_watch_ = 0;
        service->app_owner_.clear();
        service->evaluate();
    }

    struct AppCall {
        Service* service;
        NotificationResponse response;  // a click to hold again if the app does not take it
    };

    void did_receive(const NotificationResponse& response) {
        if (app_owner_.empty()) {
            hold(response);
            return;
        }
        hand_to_app(response);
    }

    void hand_to_app(NotificationResponse response) {
        const std::string text = response_text(response);  // before the response moves into the call
        g_dbus_connection_call(bus_, app_owner_.c_str(), notification_delegate_object_path,
                               notification_delegate_interface, "DidReceive", g_variant_new("(s)", text.c_str()),
                               nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, nullptr, on_app_reply,
                               new AppCall{this, std::move(response)});
    }

    static void on_app_reply(GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<AppCall> call(static_cast<AppCall*>(data));
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
        if (reply == nullptr) {
            common::log::info("the app did not take a click: {}", error->message);
            call->service->hold(std::move(call->response));
        }
        if (reply != nullptr) g_variant_unref(reply);
        g_clear_error(&error);
    }

    // A click nobody can take now waits for the app, which is started for it.
    void hold(NotificationResponse response) {
        held_.push_back(std::move(response));
        evaluate();
        const gint64 now = g_get_monotonic_time();
        if (last_launch_us_ != 0 && now - last_launch_us_ < relaunch_interval_us) return;
        last_launch_us_ = now;
        if (!bundle_.executable) {
            common::log::warn("the bundle {} names no program to start", bundle_.path.string());
            return;
        }
        const fs::path app = bundle_.path / "Contents" / "MacOS" / *bundle_.executable;
        gchar* argv[] = {const_cast<gchar*>(app.c_str()), nullptr};
        GError* error = nullptr;
        if (!g_spawn_async(nullptr, argv, nullptr, G_SPAWN_STDIN_FROM_DEV_NULL, nullptr, nullptr, nullptr, &error)) {
            common::log::warn("could not start {}: {}", app.string(), error->message);
            g_error_free(error);
        }
    }

    // --- life cycle ---

    void changed(const NotificationCenterActivity& activity) {
        activity_ = activity;
        evaluate();
    }

    void evaluate() {
        if (!activity_ || context_ == nullptr) return;
        // Reminders still to come are fired at the next login, while notifications are allowed.
        const bool autostart =
            is_granted(activity_->authorization_status) && activity_->pending + activity_->undelivered > 0;
        if (autostart != autostart_) {
            common::result<void> set = set_notification_autostart(*bundle_.identifier, program_, autostart);
            if (set)
                autostart_ = autostart;
            else
                common::log::warn("could not change the autostart entry: {}", set.error().text);
        }
        const bool idle = activity_->pending == 0 && activity_->undelivered == 0 && activity_->shown == 0 &&
                          held_.empty() && asking_ == 0;
        if (!idle) {
            if (idle_timer_ != nullptr) {
                g_source_destroy(idle_timer_);
                g_source_unref(idle_timer_);
                idle_timer_ = nullptr;
            }
            return;
        }
        if (idle_timer_ != nullptr) return;
        idle_timer_ = g_timeout_source_new(idle_grace_ms);
        g_source_set_callback(
            idle_timer_,
            [](gpointer self) -> gboolean {
                auto* service = static_cast<Service*>(self);
                g_source_unref(service->idle_timer_);
                service->idle_timer_ = nullptr;
                common::log::info("nothing to do: the notification centre ends");
                service->quit_main();
                return G_SOURCE_REMOVE;
            },
            this, nullptr);
        g_source_attach(idle_timer_, context_);
    }

    // An update puts a new bundle where this one was: the service starts again from its program.
    void check_for_update() {
        if (restart_) return;
        std::optional<FileIdentity> now = identity_of(program_);
        if (!now || now == program_identity_) return;
        common::log::info("{} was replaced: the notification centre starts again from it", program_.string());
        restart_ = true;
        quit_main();
    }

    void restart() {
        gchar* argv[] = {const_cast<gchar*>(program_.c_str()), const_cast<gchar*>(notification_service_argument),
                         nullptr};
        ::execv(argv[0], argv);
        common::log::error("could not start {} again: {}", program_.string(), std::strerror(errno));
    }

    Bundle bundle_;
    fs::path program_;
    std::optional<FileIdentity> program_identity_;
    GMainLoop* main_loop_ = nullptr;
    std::shared_ptr<NotificationCenter> center_;
    bool restart_ = false;
    // The process of the latest permission request, read where the prompt is put up.
    std::shared_ptr<std::atomic<pid_t>> asker_ = std::make_shared<std::atomic<pid_t>>(0);

    // The centre's thread:
    GDBusConnection* bus_ = nullptr;
    GMainContext* context_ = nullptr;
    std::string app_owner_;
    guint app_watch_ = 0;
    std::vector<NotificationResponse> held_;
    gint64 last_launch_us_ = 0;
    int asking_ = 0;  // permission requests waiting for the user
    std::optional<NotificationCenterActivity> activity_;
    std::optional<bool> autostart_;
    GSource* idle_timer_ = nullptr;
};

}  // namespace

int run_notification_service() {
    std::optional<Bundle> bundle = running_bundle();
    if (!bundle || !bundle->identifier) {
        common::log::error("the notification centre runs only from inside an app bundle");
        return 2;
    }
    // The bundle's path as it is now: an update swaps another bundle into this place.
    fs::path program = bundle->path / "Contents" / "MacOS" / notification_service_program;
    Service service(std::move(*bundle), std::move(program));
    return service.run();
}

}  // namespace korvo::notification_center
