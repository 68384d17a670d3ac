#pragma once
// Real parts for the notification tests: a private session bus (dbus-daemon) and the tests' own
// notification service on it (notification_service.py), with a client for its recorder interface.
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace notifytest {

// A child process whose standard output the test reads line by line; killed when dropped.
class ChildProcess {
public:
    ChildProcess(const std::vector<std::string>& args, const std::map<std::string, std::string>& environment = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // The next line of standard output, or "" when the process closed it or the wait ran out.
    std::string read_line(std::chrono::milliseconds wait = std::chrono::seconds(30));
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    std::string buffered_;
};

// Starts dbus-daemon on a fresh address and points DBUS_SESSION_BUS_ADDRESS of this process at it; the
// process outlives the bus once it is dropped.
class PrivateSessionBus {
public:
    PrivateSessionBus();
    ~PrivateSessionBus();
    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;
    const std::string& address() const { return address_; }

private:
    ChildProcess daemon_;
    std::string address_;
};

// The notification service of the tests, on the bus of DBUS_SESSION_BUS_ADDRESS.
class NotificationService {
public:
    NotificationService();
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
    ChildProcess process_;
    void* connection_ = nullptr;
};

// Emits ActionInvoked from a connection that is not the service's, then makes sure the receiving
// connection (`to`, a unique bus name) has read it.
void emit_forged_action(std::uint32_t id, const std::string& key, const std::string& to);

}  // namespace notifytest
