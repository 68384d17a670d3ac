/*
 * Gives tests a D-Bus session bus of their own and, on it, either a scripted notification service,
 * a real desktop notification daemon, or a monitor that records Notify calls. PrivateSessionBus
 * comes first: it puts its address into the process environment, and the helpers here look the bus
 * up there each time they connect. RealDaemon drives an actual daemon through its configuration
 * files, command-line tools and log, while NotificationService talks to a Python script over a
 * recorder interface. Both are started as child processes and need the standard notification name,
 * so a test uses one or the other. Since results arrive asynchronously, reads are paired with
 * polling waits that have a time limit.
 */
#include "bus_fixture.hpp"

#include <fcntl.h>
#include <gio/gio.h>
#include <pango/pango.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace notifytest {

namespace {

// Together with the process id this keeps paths apart within a process and between test processes
// running at once: process 4242 gets stem-4242-0, then stem-4242-1.
std::atomic<int> made_paths{0};

std::string fresh_path(const std::string& stem) {
    return (std::filesystem::temp_directory_path() /
            (stem + "-" + std::to_string(::getpid()) + "-" + std::to_string(made_paths++)))
        .string();
}

// A session bus like the desktop's, without its service directories: nothing is started on demand.
std::string write_bus_config() {
    std::string path = fresh_path("korvo-test-bus") + ".conf";
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the path is handed to a daemon that reads it.
    std::ofstream(path) << R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";
    return path;
}

}  // namespace

// The daemon's command line uses config_, so config_ must be initialised first; that order comes
// from the member declarations in the class, not from this list. With --nofork the daemon stays
// the direct child, and --print-address=1 sends its address to the standard output read below.
PrivateSessionBus::PrivateSessionBus()
    : config_(write_bus_config()),
      daemon_({"dbus-daemon", "--config-file=" + config_, "--nofork", "--nopidfile", "--print-address=1"}) {
    // Doubles as the start-up wait: dbus-daemon prints its address once it has read its
    // configuration and is listening, so clients may connect after this line.
    address_ = daemon_.read_line();
    std::filesystem::remove(config_);  // read by now
    if (address_.empty()) throw std::runtime_error("dbus-daemon did not give its address");
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
}

// The body runs before the members are destroyed, so the bus is still up while the shared
// connection is changed.
PrivateSessionBus::~PrivateSessionBus() {
    // A shared session connection that anything in this process still holds when its bus goes away
    // ends the process with SIGTERM (the default for the shared connection), and this bus goes before
    // the process does.
    if (GDBusConnection* shared = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
        // g_bus_get_sync hands out a new reference to the shared connection, so the unref below
        // drops just that one and leaves other holders' references alone.
        g_dbus_connection_set_exit_on_close(shared, FALSE);
        g_object_unref(shared);
    }
}

namespace {

// Opens a private connection rather than GLib's shared one, so closing it disturbs nobody else.
// The address is looked up on each call, which is how the bus set up by PrivateSessionBus is
// found. The caller owns the result and must close and unref it.
GDBusConnection* connect_to_session_bus() {
    GError* error = nullptr;
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (address == nullptr) throw std::runtime_error(error->message);
    GDBusConnection* connection =
        g_dbus_connection_new_for_address_sync(address,
                                               GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                    G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                               nullptr, nullptr, &error);
    g_free(address);
    if (connection == nullptr) throw std::runtime_error(error->message);
    g_dbus_connection_set_exit_on_close(connection, FALSE);
    return connection;
}

std::string service_script() { return std::string(NOTIFY_TEST_SOURCE_DIR) + "/notification_service.py"; }

// Runs a command to its end and gives its standard output.
std::string output_of(const std::vector<std::string>& args) {
    // The array borrows its pointers from args, which is fine because the spawn is synchronous and
    // args outlives it. GLib needs the closing null to find the end.
    std::vector<gchar*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<gchar*>(arg.c_str()));
    argv.push_back(nullptr);
    gchar* out = nullptr;
    gint status = 0;
    GError* error = nullptr;
    // A false return means the command could not be run at all; a command that ran and failed is
    // caught by the wait status below. Standard error is not captured and goes wherever the test's
    // own goes.
    if (!g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, &out, nullptr, &status,
                      &error)) {
        std::string text = error->message;
        g_error_free(error);
        throw std::runtime_error(args[0] + ": " + text);
    }
    std::string text = out != nullptr ? out : "";
    g_free(out);
    // The status is a raw wait status, not an exit code; this check turns both a non-zero exit and
    // death by a signal into an exception. Callers that expect a command to fail must hide that
    // from it, as click_newest() does.
    if (!g_spawn_check_wait_status(status, nullptr)) throw std::runtime_error(args[0] + " failed: " + text);
    return text;
}

// Polls every 20 ms and returns false on timeout instead of throwing, so a caller for whom the
// timeout matters has to test the result.
template <class Ready>
bool wait_until(Ready ready, std::chrono::seconds limit = std::chrono::seconds(60)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!ready()) {
        // The deadline is looked at after the condition, so there is one last check after the
        // final sleep: a wait that wakes at 60.01 s still succeeds if the condition has become
        // true by then.
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

}  // namespace

namespace {

// Asks the bus itself, over a connection opened for this one question. A failed call counts as not
// owned, which lets polling loops carry on; failing to connect throws.
bool name_owned(const char* name) {
    GDBusConnection* connection = connect_to_session_bus();
    GVariant* reply = g_dbus_connection_call_sync(
        connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
        g_variant_new("(s)", name), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 30000, nullptr, nullptr);
    // Must be a gboolean: the "b" format writes an int-sized value, which would overrun a C++
    // bool.
    gboolean owned = FALSE;
    if (reply != nullptr) {
        g_variant_get(reply, "(b)", &owned);
        g_variant_unref(reply);
    }
    g_dbus_connection_close_sync(connection, nullptr, nullptr);
    g_object_unref(connection);
    return owned;
}

// xfce4-notifyd's settings as its own settings daemon keeps them: every notification goes to its log,
// which is what the tests read back.
void write_xfce4_notifyd_settings(const std::string& config_home) {
    // This is where xfconfd looks below XDG_CONFIG_HOME, with one file per channel named after the
    // channel. It has to be written before xfconfd starts.
    const std::filesystem::path channels = std::filesystem::path(config_home) / "xfce4/xfconf/xfce-perchannel-xml";
    std::filesystem::create_directories(channels);
    std::ofstream(channels / "xfce4-notifyd.xml") << R"(<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-notifyd" version="1.0">
  <property name="notification-log" type="bool" value="true"/>
  <property name="log-level" type="uint" value="1"/>
  <property name="log-level-apps" type="uint" value="0"/>
</channel>
)";
}

}  // namespace

bool notification_service_owned() { return name_owned("org.freedesktop.Notifications"); }

// Returns once the daemon owns the notification name. The markup argument affects dunst alone.
RealDaemon::RealDaemon(Kind kind, bool markup) : kind_(kind) {
    // The name has one owner at a time. With another service already there, the wait at the end
    // would succeed at once and the test would talk to the wrong service.
    if (notification_service_owned()) throw std::runtime_error("a notification service already runs");
    config_dir_ = fresh_path("korvo-test-daemon");
    std::filesystem::create_directories(config_dir_);
    // Each daemon gets a home of its own, so no user setting of the machine changes what it does.
    std::map<std::string, std::string> environment = {
        {"HOME", config_dir_}, {"XDG_CONFIG_HOME", config_dir_ + "/config"}, {"XDG_DATA_HOME", config_dir_ + "/data"}};
    switch (kind) {
        case Kind::dunst: {
            // Markup as most users have it (the packaged default), and notifications that stay until
            // clicked or closed, so that a slow run still finds them on screen.
            const std::string config = config_dir_ + "/dunstrc";
            // Its context menu (the buttons of what is on screen) goes to a chooser that takes the line
            // press() asks for: "#Title (summary) [id,action]".
            const std::string chooser = config_dir_ + "/choose";
            // The first grep keeps menu lines with the wanted summary, the second takes the first
            // of those with the wanted action. For summary "Tea" and action "snooze", the line
            // "#Later (Tea) [7,snooze]" matches "(Tea) [" and then ",snooze]". Both match fixed
            // strings, so punctuation in a summary is not read as a pattern. The two wanted values
            // are read from files beside the script at each run, so press() can change them while
            // dunst is running.
            std::ofstream(chooser)
                << "#!/bin/sh\ndir=$(dirname \"$0\")\n"
                   "grep -F -- \"($(cat \"$dir/summary\")) [\" | grep -m1 -F -- \",$(cat \"$dir/action\")]\"\n";
            // dunst runs this file as a program, so it needs the execute bit. The stream above is
            // closed by now; Linux refuses to execute a file that is still open for writing.
            std::filesystem::permissions(chooser, std::filesystem::perms::owner_all);
            std::ofstream(config) << "[global]\n    markup = " << (markup ? "full" : "no")
                                  << "\n    dmenu = " << chooser
                                  << "\n    format = \"<b>%s</b>\\n%b\"\n"
                                     "[urgency_low]\n    timeout = 0\n[urgency_normal]\n    timeout = 0\n"
                                     "[urgency_critical]\n    timeout = 0\n";
            process_ = std::make_unique<testsupport::ChildProcess>(std::vector<std::string>{"dunst", "-conf", config},
                                                                   environment);
            break;
        }
        case Kind::notification_daemon:
            process_ = std::make_unique<testsupport::ChildProcess>(
                std::vector<std::string>{"/usr/lib/notification-daemon/notification-daemon"}, environment);
            break;
        case Kind::notify_osd:
            process_ = std::make_unique<testsupport::ChildProcess>(
                std::vector<std::string>{"/usr/lib/x86_64-linux-gnu/notify-osd"}, environment);
            break;
        case Kind::xfce4_notifyd:
            // It keeps its list of applications and its log switches in the settings daemon, which the
            // bus does not start on demand.
            write_xfce4_notifyd_settings(environment["XDG_CONFIG_HOME"]);
            // Sends the notification log below this directory, where history() reads it; without
            // it the log would follow the cache setting or home directory instead.
            environment["XDG_CACHE_HOME"] = config_dir_ + "/cache";
            settings_ = std::make_unique<testsupport::ChildProcess>(
                std::vector<std::string>{"/usr/lib/x86_64-linux-gnu/xfce4/xfconf/xfconfd"}, environment);
            // Waiting for the name keeps xfce4-notifyd from asking for its settings before anyone
            // can answer, in which case the log switches written above might not apply.
            if (!wait_until([] { return name_owned("org.xfce.Xfconf"); })) {
                throw std::runtime_error("xfconfd did not start");
            }
            process_ = std::make_unique<testsupport::ChildProcess>(
                std::vector<std::string>{"/usr/lib/x86_64-linux-gnu/xfce4/notifyd/xfce4-notifyd"}, environment);
            break;
    }
    if (!wait_until(notification_service_owned)) throw std::runtime_error(std::string(name()) + " did not start");
}

// The order matters: the daemon stops before the settings daemon it depends on, and the directory
// goes last because both processes use it. The wait in between lets a following RealDaemon pass
// its check that no service is running.
RealDaemon::~RealDaemon() {
    process_.reset();
    wait_until([] { return !notification_service_owned(); });
    settings_.reset();
    std::filesystem::remove_all(config_dir_);
}

const char* RealDaemon::name() const {
    switch (kind_) {
        case Kind::dunst:
            return "dunst";
        case Kind::notification_daemon:
            return "notification-daemon";
        case Kind::notify_osd:
            return "notify-osd";
        case Kind::xfce4_notifyd:
            return "xfce4-notifyd";
    }
    return "";
}

namespace {

// The text a body of Pango markup shows.
std::string rendered(const std::string& markup, const char* daemon) {
    // -1 means the text ends at its null byte, and 0 means no accelerator marker. "<b>Tea</b>
    // &amp; cake" gives "Tea & cake", while an unescaped "a < b" does not parse and throws, so a
    // body that was not escaped properly fails the test that reads it.
    char* text = nullptr;
    if (!pango_parse_markup(markup.c_str(), -1, 0, nullptr, &text, nullptr, nullptr)) {
        throw std::runtime_error(std::string(daemon) + " shows markup that does not parse: " + markup);
    }
    std::string shown = text;
    g_free(text);
    return shown;
}

std::vector<RealDaemon::Shown> dunst_history() {
    nlohmann::json document = nlohmann::json::parse(output_of({"dunstctl", "history"}));
    std::vector<RealDaemon::Shown> shown;
    // dunstctl wraps the list in an outer array and each field in an object with its own "data".
    // The at() calls throw when that shape is different, rather than yielding an empty history.
    for (const nlohmann::json& entry : document.at("data").at(0)) {
        shown.push_back({entry.at("summary").at("data").get<std::string>(),
                         rendered(entry.at("message").at("data").get<std::string>(), "dunst")});
    }
    std::reverse(shown.begin(), shown.end());  // dunstctl gives the newest first
    return shown;
}

// xfce4-notifyd logs each notification as it shows it, one key file group per notification, oldest
// first, with the body as it was sent; it shows the summary as plain text and the body as markup.
std::vector<RealDaemon::Shown> xfce4_notifyd_log(const std::string& cache_home) {
    const std::string path = cache_home + "/xfce4/notifyd/log";
    std::vector<RealDaemon::Shown> shown;
    GKeyFile* log = g_key_file_new();
    GError* error = nullptr;
    if (!g_key_file_load_from_file(log, path.c_str(), G_KEY_FILE_NONE, &error)) {
        // Worked out before the error is freed. A missing log file is a normal state that gives an
        // empty list; other load errors throw.
        const bool absent = g_error_matches(error, G_FILE_ERROR, G_FILE_ERROR_NOENT);
        std::string message = error->message;
        g_error_free(error);
        g_key_file_free(log);
        if (absent) return shown;  // nothing shown yet
        throw std::runtime_error("xfce4-notifyd's log: " + message);
    }
    gchar** groups = g_key_file_get_groups(log, nullptr);
    // The array ends with a null pointer, so a log without groups gives an empty list. A key
    // missing from a group reads as null and becomes an empty string below.
    for (gchar** group = groups; *group != nullptr; ++group) {
        gchar* summary = g_key_file_get_string(log, *group, "summary", nullptr);
        gchar* body = g_key_file_get_string(log, *group, "body", nullptr);
        shown.push_back({summary != nullptr ? summary : "", rendered(body != nullptr ? body : "", "xfce4-notifyd")});
        g_free(summary);
        g_free(body);
    }
    g_strfreev(groups);
    g_key_file_free(log);
    return shown;
}

}  // namespace

// Both sources give the oldest notification first. Kinds other than xfce4-notifyd are read through
// dunstctl, so the caller must be running dunst or xfce4-notifyd.
std::vector<RealDaemon::Shown> RealDaemon::history() {
    if (kind_ == Kind::xfce4_notifyd) return xfce4_notifyd_log(config_dir_ + "/cache");
    return dunst_history();
}

void RealDaemon::close_all() { output_of({"dunstctl", "close-all"}); }

void RealDaemon::click_newest() {
    if (kind_ == Kind::dunst) {
        // A Notify call seen on the bus may not be on screen yet; dunstctl would then click nothing.
        wait_until([&] { return displayed() > 0; });
        output_of({"dunstctl", "action", "0"});
        return;
    }
    // notification-daemon: a click with the pointer on its newest bubble.
    std::string windows;
    wait_until([&] {
        // xdotool search exits with a failure when no window matches, which output_of() would turn
        // into an exception; "|| true" makes it empty output, so the loop tries again.
        windows = output_of({"sh", "-c", "xdotool search --onlyvisible --name '^Notification$' || true"});
        return !windows.empty();
    });
    // Keeps the last window id. "101\n205\n" loses its final newline, the last remaining one is at
    // index 3, and the text from index 4 is "205". With a single id no newline is found, npos + 1
    // wraps to 0, and the whole string is taken.
    windows.erase(windows.find_last_not_of('\n') + 1);
    const std::string newest = windows.substr(windows.find_last_of('\n') + 1);
    // With --window the coordinates count from the window's own corner, so the click lands on the
    // bubble wherever it is on the screen.
    output_of({"xdotool", "mousemove", "--window", newest, "20", "20", "click", "1"});
}

// For dunst only, since it works through the chooser script set up in the constructor. Both files
// must be complete before the context menu is opened, because that is what makes dunst run the
// script.
void RealDaemon::press(const std::string& summary, const std::string& action) {
    std::ofstream(config_dir_ + "/summary") << summary;
    std::ofstream(config_dir_ + "/action") << action;
    output_of({"dunstctl", "context"});
}

// stoul stops at the newline after the number and throws if the output does not begin with a
// number.
std::size_t RealDaemon::displayed() { return std::stoul(output_of({"dunstctl", "count", "displayed"})); }

// Shared between the test's thread and GDBus's worker thread, which runs the filter, hence the
// mutex. The filter holds its own shared_ptr, so a message still being handled while the monitor
// is destroyed has a valid state to write to.
struct NotifyMonitor::State {
    std::mutex mutex;
    nlohmann::json calls = nlohmann::json::array();
};

namespace {

// Runs on GDBus's worker thread. The filter owns the message it is given: it either returns it to
// be processed further, or unrefs it and returns null to drop it.
GDBusMessage* record_notify(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer data) {
    auto* state = static_cast<std::shared_ptr<NotifyMonitor::State>*>(data);
    // The answer to BecomeMonitor passes; the calls seen as a monitor go no further.
    if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL) return message;
    GVariant* body = g_dbus_message_get_body(message);
    // The full signature is checked first because g_variant_get needs a format that fits the value
    // exactly; a Notify call of another shape is dropped unrecorded.
    if (g_strcmp0(g_dbus_message_get_member(message), "Notify") == 0 && body != nullptr &&
        g_variant_is_of_type(body, G_VARIANT_TYPE("(susssasa{sv}i)"))) {
        const gchar *app_name, *icon, *summary, *text;
        guint32 replaces_id = 0;
        GVariantIter* actions = nullptr;
        GVariant* hints = nullptr;
        gint timeout = 0;
        // The "&s" strings point into the message and stay valid until it is released, so they are
        // copied into JSON before that. The action iterator and the hints are owned here and
        // released below. Icon and timeout are read because the format must cover the whole tuple,
        // but they are not recorded.
        g_variant_get(body, "(&su&s&s&sas@a{sv}i)", &app_name, &replaces_id, &icon, &summary, &text, &actions, &hints,
                      &timeout);
        const double received_ms =
            std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
        nlohmann::json call{{"app_name", app_name},
                            {"replaces_id", replaces_id},
                            {"summary", summary},
                            {"body", text},
                            {"actions", nlohmann::json::array()},
                            {"hints", nlohmann::json::object()},
                            {"received_ms", received_ms}};
        const gchar* action = nullptr;
        while (g_variant_iter_loop(actions, "&s", &action)) call["actions"].push_back(action);
        g_variant_iter_free(actions);
        GVariantIter hint_iter;
        g_variant_iter_init(&hint_iter, hints);
        const gchar* key = nullptr;
        GVariant* value = nullptr;
        // g_variant_iter_loop releases the previous value on each round, so leaving this loop
        // early would require unreffing value by hand.
        while (g_variant_iter_loop(&hint_iter, "{&sv}", &key, &value)) {
            if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)) {
                call["hints"][key] = g_variant_get_string(value, nullptr);
            } else if (g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN)) {
                // gboolean is an int; without the cast the JSON would hold 1 instead of true.
                call["hints"][key] = static_cast<bool>(g_variant_get_boolean(value));
            } else if (g_variant_is_of_type(value, G_VARIANT_TYPE_BYTE)) {
                call["hints"][key] = g_variant_get_byte(value);
            } else {
                // Other types are kept as their printed text without type names, so an int32 of 5
                // is recorded as the string "5", while a byte of 2 above becomes the number 2.
                gchar* printed = g_variant_print(value, FALSE);
                call["hints"][key] = printed;
                g_free(printed);
            }
        }
        g_variant_unref(hints);
        // Taken only once the record is complete, so readers are not held up while a message is
        // decoded.
        std::lock_guard lock((*state)->mutex);
        (*state)->calls.push_back(std::move(call));
    }
    // A monitor never answers: the calls it sees are dropped here.
    g_object_unref(message);
    return nullptr;
}

}  // namespace

NotifyMonitor::NotifyMonitor() : state_(std::make_shared<State>()) {
    GDBusConnection* connection = connect_to_session_bus();
    // Installed before BecomeMonitor is called, so no call can arrive between becoming a monitor
    // and recording. The filter gets a heap copy of the shared_ptr, which GLib deletes through the
    // last argument when the filter goes away.
    g_dbus_connection_add_filter(connection, record_notify, new std::shared_ptr<State>(state_),
                                 [](gpointer data) { delete static_cast<std::shared_ptr<State>*>(data); });
    const gchar* rules[] = {"type='method_call',interface='org.freedesktop.Notifications',member='Notify'", nullptr};
    GError* error = nullptr;
    // "^as" builds the string array from the null-terminated C array. Once the reply is here the
    // bus is forwarding matching calls, so a Notify sent after construction is recorded.
    GVariant* reply = g_dbus_connection_call_sync(
        connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus.Monitoring", "BecomeMonitor",
        g_variant_new("(^asu)", rules, 0u), nullptr, G_DBUS_CALL_FLAGS_NONE, 30000, nullptr, &error);
    if (reply == nullptr) {
        std::string text = error->message;
        g_error_free(error);
        throw std::runtime_error("could not monitor the bus: " + text);
    }
    g_variant_unref(reply);
    connection_ = connection;
}

NotifyMonitor::~NotifyMonitor() {
    g_dbus_connection_close_sync(G_DBUS_CONNECTION(connection_), nullptr, nullptr);
    g_object_unref(connection_);
}

// Returns a copy made under the lock, which the caller can read while further calls are being
// recorded.
nlohmann::json NotifyMonitor::calls() {
    std::lock_guard lock(state_->mutex);
    return state_->calls;
}

// On timeout this returns what has arrived so far, and it may also hold more than count entries,
// so a test that needs an exact number must check the size.
nlohmann::json NotifyMonitor::wait_for_count(std::size_t count) {
    wait_until([&] { return calls().size() >= count; });
    return calls();
}

NotificationService::NotificationService(const std::vector<std::string>& capabilities)
    : process_({"/usr/bin/python3", service_script(), nlohmann::json(capabilities).dump()}) {
    // Blocks until the script prints its first line, so the connection below is opened after the
    // script has reported itself ready.
    if (process_.read_line() != "ready") throw std::runtime_error("the notification service did not start");
    connection_ = connect_to_session_bus();
}

NotificationService::~NotificationService() {
    if (connection_ != nullptr) {
        g_dbus_connection_close_sync(G_DBUS_CONNECTION(connection_), nullptr, nullptr);
        g_object_unref(connection_);
    }
}

// Takes over a floating GVariant, or null for a method without arguments; the D-Bus call consumes
// it, so callers do not unref it. An error reply becomes an exception with its message, and a
// reply that is not a single string gives an empty result.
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

// The service answers with JSON text; an empty result from call() would make the parser throw.
nlohmann::json NotificationService::notifications() { return nlohmann::json::parse(call("Notifications", nullptr)); }

nlohmann::json NotificationService::closed_by_client() {
    return nlohmann::json::parse(call("ClosedByClient", nullptr));
}

// Returns the last records read whether or not the condition was met, so the caller's own
// assertions have to tell a timeout from success.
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

// Sends from a fresh connection that does not own the notification name, so the signals carry a
// sender other than the service's. The receiver is expected to ignore both.
void emit_forged_action(std::uint32_t id, const std::string& key, const std::string& to) {
    GDBusConnection* connection = connect_to_session_bus();
    // A null destination makes this a broadcast, delivered to connections whose match rules fit.
    // Each emit consumes its floating parameters, which is why the second one builds its own.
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
    // The reply's content does not matter, only that it came; a failed ping gives null and is
    // passed over, so the ordering guarantee holds only when the receiver answers.
    if (reply != nullptr) g_variant_unref(reply);
    g_dbus_connection_close_sync(connection, nullptr, nullptr);
    g_object_unref(connection);
}

}  // namespace notifytest
