#include "bus_fixture.hpp"

#include <fcntl.h>
#include <gio/gio.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace notifytest {

ChildProcess::ChildProcess(const std::vector<std::string>& args, const std::map<std::string, std::string>& environment) {
    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);

    std::map<std::string, std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        std::string text(*entry);
        auto eq = text.find('=');
        if (eq != std::string::npos) env[text.substr(0, eq)] = text.substr(eq + 1);
    }
    for (const auto& [key, value] : environment) env[key] = value;
    std::vector<std::string> env_texts;
    for (const auto& [key, value] : env) env_texts.push_back(key + "=" + value);
    std::vector<char*> envp;
    for (std::string& text : env_texts) envp.push_back(text.data());
    envp.push_back(nullptr);
    std::vector<std::string> arg_copy = args;
    std::vector<char*> argv;
    for (std::string& arg : arg_copy) argv.push_back(arg.data());
    argv.push_back(nullptr);

    int rc = posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe_fds[1]);
    if (rc != 0) {
        ::close(pipe_fds[0]);
        throw std::runtime_error("could not start " + args[0] + ": " + std::strerror(rc));
    }
    out_ = pipe_fds[0];
}

ChildProcess::~ChildProcess() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    if (out_ >= 0) ::close(out_);
}

std::string ChildProcess::read_line(std::chrono::milliseconds wait) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (true) {
        auto newline = buffered_.find('\n');
        if (newline != std::string::npos) {
            std::string line = buffered_.substr(0, newline);
            buffered_.erase(0, newline + 1);
            return line;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return "";
        pollfd fd{out_, POLLIN, 0};
        if (::poll(&fd, 1, static_cast<int>(left.count())) <= 0) return "";
        char chunk[4096];
        ssize_t n = ::read(out_, chunk, sizeof chunk);
        if (n <= 0) return "";
        buffered_.append(chunk, static_cast<std::size_t>(n));
    }
}

PrivateSessionBus::PrivateSessionBus()
    : daemon_({"dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"}) {
    address_ = daemon_.read_line();
    if (address_.empty()) throw std::runtime_error("dbus-daemon did not give its address");
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
}

PrivateSessionBus::~PrivateSessionBus() {
    // A shared session connection that anything in this process still holds when its bus goes away
    // ends the process with SIGTERM (the default for the shared connection), and this bus goes before
    // the process does.
    if (GDBusConnection* shared = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
        g_dbus_connection_set_exit_on_close(shared, FALSE);
        g_object_unref(shared);
    }
}

namespace {

GDBusConnection* connect_to_session_bus() {
    GError* error = nullptr;
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (address == nullptr) throw std::runtime_error(error->message);
    GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
        address,
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    g_free(address);
    if (connection == nullptr) throw std::runtime_error(error->message);
    g_dbus_connection_set_exit_on_close(connection, FALSE);
    return connection;
}

std::string service_script() { return std::string(NOTIFY_TEST_SOURCE_DIR) + "/notification_service.py"; }

}  // namespace

NotificationService::NotificationService() : process_({"/usr/bin/python3", service_script()}) {
    if (process_.read_line() != "ready") throw std::runtime_error("the notification service did not start");
    connection_ = connect_to_session_bus();
}

NotificationService::~NotificationService() {
    if (connection_ != nullptr) {
        g_dbus_connection_close_sync(G_DBUS_CONNECTION(connection_), nullptr, nullptr);
        g_object_unref(connection_);
    }
}

std::string NotificationService::call(const char* method, void* parameters) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        G_DBUS_CONNECTION(connection_), "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
        "org.korvo.test.NotificationRecorder", method, static_cast<GVariant*>(parameters), nullptr,
        G_DBUS_CALL_FLAGS_NONE, 30000, nullptr, &error);
    if (reply == nullptr) {
        std::string text = error->message;
        g_error_free(error);
        throw std::runtime_error(text);
    }
    std::string out;
    if (g_variant_is_of_type(reply, G_VARIANT_TYPE("(s)"))) {
        const gchar* text = nullptr;
        g_variant_get(reply, "(&s)", &text);
        out = text;
    }
    g_variant_unref(reply);
    return out;
}

nlohmann::json NotificationService::notifications() { return nlohmann::json::parse(call("Notifications", nullptr)); }

nlohmann::json NotificationService::closed_by_client() {
    return nlohmann::json::parse(call("ClosedByClient", nullptr));
}

nlohmann::json NotificationService::wait_for(const std::function<bool(const nlohmann::json&)>& ready) {
    // Generous: the wait ends as soon as the records are there; the limit only stops a broken run.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    nlohmann::json seen = notifications();
    while (!ready(seen) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        seen = notifications();
    }
    return seen;
}

nlohmann::json NotificationService::wait_for_count(std::size_t count) {
    return wait_for([count](const nlohmann::json& seen) { return seen.size() >= count; });
}

void NotificationService::invoke_action(std::uint32_t id, const std::string& key) {
    call("InvokeAction", g_variant_new("(us)", id, key.c_str()));
}

void NotificationService::dismiss(std::uint32_t id) { call("Dismiss", g_variant_new("(u)", id)); }

void emit_forged_action(std::uint32_t id, const std::string& key, const std::string& to) {
    GDBusConnection* connection = connect_to_session_bus();
    g_dbus_connection_emit_signal(connection, nullptr, "/org/freedesktop/Notifications",
                                  "org.freedesktop.Notifications", "ActionInvoked",
                                  g_variant_new("(us)", id, key.c_str()), nullptr);
    // Also straight to the receiver, the way a forger would get past the bus's sender match.
    g_dbus_connection_emit_signal(connection, to.c_str(), "/org/freedesktop/Notifications",
                                  "org.freedesktop.Notifications", "ActionInvoked",
                                  g_variant_new("(us)", id, key.c_str()), nullptr);
    // A round trip to the receiver: its connection has read both signals once the reply is back.
    GVariant* reply = g_dbus_connection_call_sync(connection, to.c_str(), "/", "org.freedesktop.DBus.Peer", "Ping",
                                                  nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, 30000, nullptr, nullptr);
    if (reply != nullptr) g_variant_unref(reply);
    g_dbus_connection_close_sync(connection, nullptr, nullptr);
    g_object_unref(connection);
}

}  // namespace notifytest
