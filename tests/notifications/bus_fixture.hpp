#pragma once
// Real parts for the notification tests: a private session bus (dbus-daemon, nothing started on
// demand), the notification daemons people run (dunst, notification-daemon, notify-osd, xfce4-notifyd)
// started on it,
// a monitor that records what is sent to them, and the tests' own notification service
// (notification_service.py) for what no real daemon does, with a client for its recorder interface.
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "child_process.hpp"

namespace notifytest {

// Starts dbus-daemon on a fresh address and points DBUS_SESSION_BUS_ADDRESS of this process at it; the
// process outlives the bus once it is dropped. The bus starts no service on demand: a notification
// daemon is there exactly while a test runs one.
class PrivateSessionBus {
  public:
    PrivateSessionBus();
    ~PrivateSessionBus();
    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;
    const std::string& address() const { return address_; }

  private:
    std::string config_;
    testsupport::ChildProcess daemon_;
    std::string address_;
};

// Whether anyone owns org.freedesktop.Notifications on the bus of DBUS_SESSION_BUS_ADDRESS.
bool notification_service_owned();

// A notification daemon from the distribution, on the bus of DBUS_SESSION_BUS_ADDRESS and the X
// display of DISPLAY; started when made (returns once it owns org.freedesktop.Notifications) and
// stopped when dropped.
class RealDaemon {
  public:
    enum class Kind { dunst, notification_daemon, notify_osd, xfce4_notifyd };
    // `markup`: dunst only, whether it reads bodies as markup (and says so).
    explicit RealDaemon(Kind kind, bool markup = true);
    ~RealDaemon();
    Kind kind() const { return kind_; }
    const char* name() const;

    // dunst and xfce4-notifyd only: the notifications it has shown, oldest first, as its own history
    // keeps them (dunst: those closed, as dunstctl reports them; xfce4-notifyd: its notification log),
    // and the text the user saw of each (its markup rendered).
    struct Shown {
        std::string summary;
        std::string screen_text;
    };
    std::vector<Shown> history();
    // dunst only: closes what is on screen, so that it moves to the history.
    void close_all();
    // dunst and notification-daemon only: clicks the newest notification on screen.
    void click_newest();
    // dunst only: presses the button `action` (its key) of the notification on screen titled `summary`, through
    // the daemon's context menu.
    void press(const std::string& summary, const std::string& action);
    // dunst only: how many notifications are on screen.
    std::size_t displayed();

  private:
    Kind kind_;
    std::string config_dir_;
    std::unique_ptr<testsupport::ChildProcess> settings_;  // xfce4-notifyd's settings daemon
    std::unique_ptr<testsupport::ChildProcess> process_;
};

// Records every Notify call on the bus of DBUS_SESSION_BUS_ADDRESS (a bus monitor).
class NotifyMonitor {
  public:
    NotifyMonitor();
    ~NotifyMonitor();
    // Each call's arguments and when it was seen: {"app_name", "replaces_id", "summary", "body",
    // "actions", "hints" (strings, booleans and bytes as JSON values), "received_ms"}.
    nlohmann::json calls();
    nlohmann::json wait_for_count(std::size_t count);

    struct State;  // shared with the connection's filter

  private:
    std::shared_ptr<State> state_;
    void* connection_ = nullptr;
};

// The notification service of the tests, on the bus of DBUS_SESSION_BUS_ADDRESS; `capabilities` is
// what it answers to GetCapabilities.
class NotificationService {
  public:
    explicit NotificationService(const std::vector<std::string>& capabilities = {"actions", "body", "sound"});
    ~NotificationService();

    // Every Notify so far: {"id", "sender", "app_name", "summary", "body", "actions", "hints", ...}.
    nlohmann::json notifications();
    // The ids the client closed itself.
    nlohmann::json closed_by_client();
    // Waits (up to a generous limit) until `ready` holds for the recorded notifications.
    nlohmann::json wait_for(const std::function<bool(const nlohmann::json&)>& ready);
    nlohmann::json wait_for_count(std::size_t count);

    void invoke_action(std::uint32_t id, const std::string& key);
    void dismiss(std::uint32_t id);

  private:
    std::string call(const char* method, void* parameters);
    testsupport::ChildProcess process_;
    void* connection_ = nullptr;
};

// Emits ActionInvoked from a connection that is not the service's, then makes sure the receiving
// connection (`to`, a unique bus name) has read it.
void emit_forged_action(std::uint32_t id, const std::string& key, const std::string& to);

}  // namespace notifytest
