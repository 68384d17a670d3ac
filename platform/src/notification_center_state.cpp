/*
 * Turns the notification state of a bundle into JSON and back, and keeps the entries of all
 * bundles in one file. Loading is strict: the readers throw on a wrong shape, and
 * load_notification_state catches that and reports the state as damaged. The save functions read
 * the file leniently, change the entry of one bundle and replace the file whole. Load and save
 * each take a StateLock before reading and keep it until they return, so that one change is
 * finished before the next one reads.
 */
#include "notification_center_state.hpp"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "platform/files.hpp"
#include "platform/xdg.base_folders.hpp"

namespace platform {

using nlohmann::json;

namespace {

json components_to_json(const DateComponents& c) {
    return json{{"year", c.year}, {"month", c.month},   {"day", c.day},
                {"hour", c.hour}, {"minute", c.minute}, {"second", c.second}};
}

// Written only when there are any, so that the texts of notifications without buttons stay as they were.
json actions_to_json(const std::vector<NotificationAction>& actions) {
    json out = json::array();
    for (const NotificationAction& action : actions)
        out.push_back(json{{"identifier", action.identifier}, {"title", action.title}});
    return out;
}

// Throws nlohmann's own exceptions on a wrong shape, like the rest of the readers here.
std::vector<NotificationAction> actions_from_json(const json& in) {
    // Iterating an object would walk its values and null would give no items, so the shape is
    // checked first.
    if (!in.is_array()) throw std::invalid_argument("actions");
    std::vector<NotificationAction> actions;
    for (const json& action : in)
        actions.push_back({action.at("identifier").get<std::string>(), action.at("title").get<std::string>()});
    return actions;
}

}  // namespace

// Optional parts are left out rather than written as null; request_from_json tells by the missing
// key that there was none.
json request_to_json(const NotificationRequest& request) {
    json content{{"title", request.content.title},
                 {"body", request.content.body},
                 {"defaultSound", request.content.default_sound},
                 {"threadIdentifier", request.content.thread_identifier}};
    if (request.content.user_info) content["userInfo"] = *request.content.user_info;
    if (!request.content.actions.empty()) content["actions"] = actions_to_json(request.content.actions);
    json out{{"identifier", request.identifier}, {"content", std::move(content)}};
    if (request.trigger) {
        out["trigger"] = json{{"components", components_to_json(request.trigger->components)},
                              {"repeats", request.trigger->repeats}};
    }
    return out;
}

namespace {

// Throws nlohmann's own exceptions on a wrong shape; the caller turns that into "damaged".
int component(const json& c, const char* key, int low, int high) {
    // Both bounds are allowed values: a month of 12 passes, while 13 throws and makes
    // load_notification_state report damage.
    int value = c.at(key).get<int>();
    if (value < low || value > high) throw std::out_of_range(key);
    return value;
}

}  // namespace

NotificationRequest request_from_json(const json& in) {
    NotificationRequest request;
    request.identifier = in.at("identifier").get<std::string>();
    const json& content = in.at("content");
    request.content.title = content.at("title").get<std::string>();
    request.content.body = content.at("body").get<std::string>();
    request.content.default_sound = content.at("defaultSound").get<bool>();
    request.content.thread_identifier = content.at("threadIdentifier").get<std::string>();
    // A missing key is fine, but a userInfo that is present must be an object; even null is
    // refused.
    if (auto info = content.find("userInfo"); info != content.end()) {
        if (!info->is_object()) throw std::invalid_argument("userInfo");
        request.content.user_info = *info;
    }
    if (auto actions = content.find("actions"); actions != content.end())
        request.content.actions = actions_from_json(*actions);
    if (auto trigger = in.find("trigger"); trigger != in.end()) {
        const json& c = trigger->at("components");
        CalendarTrigger t;
        // Each field is checked by itself, so day 31 passes with any month; whether the date
        // exists is not decided here.
        t.components.year = component(c, "year", -1000000000, 1000000000);
        t.components.month = component(c, "month", 1, 12);
        t.components.day = component(c, "day", 1, 31);
        t.components.hour = component(c, "hour", 0, 23);
        t.components.minute = component(c, "minute", 0, 59);
        // The upper bound of 60 leaves room for a leap second.
        t.components.second = component(c, "second", 0, 60);
        t.repeats = trigger->at("repeats").get<bool>();
        request.trigger = t;
    }
    return request;
}

// The id, which is the key in the shown map, is stored inside the object. delivered_from_json does
// not return it, so the loader reads it separately.
json delivered_to_json(std::uint32_t id, const DeliveredNotification& n) {
    json out{{"id", id}, {"identifier", n.request_identifier}, {"title", n.title}, {"body", n.body}};
    if (n.user_info) out["userInfo"] = *n.user_info;
    if (!n.actions.empty()) out["actions"] = actions_to_json(n.actions);
    return out;
}

DeliveredNotification delivered_from_json(const json& in) {
    DeliveredNotification n;
    n.request_identifier = in.at("identifier").get<std::string>();
    n.title = in.at("title").get<std::string>();
    n.body = in.at("body").get<std::string>();
    if (auto info = in.find("userInfo"); info != in.end()) {
        if (!info->is_object()) throw std::invalid_argument("userInfo");
        n.user_info = *info;
    }
    if (auto actions = in.find("actions"); actions != in.end()) n.actions = actions_from_json(*actions);
    return n;
}

namespace {

// No value means the file could not be opened. An empty file gives an empty string, which is not
// valid JSON and so counts as damaged on load.
std::optional<std::string> read_file(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Lenient, for the save functions: a missing file, broken JSON or a root that is not an object all
// give an empty object, so the save can go on. With exceptions off, parse returns a discarded
// value for bad text, and that is not an object either.
json read_document(const std::filesystem::path& file) {
    std::optional<std::string> text = read_file(file);
    if (!text) return json::object();
    json document = json::parse(*text, nullptr, /*allow_exceptions=*/false);
    if (!document.is_object()) return json::object();
    return document;
}

// Held while the file is read or replaced: the centre and the settings window both change it.
class StateLock {
  public:
    explicit StateLock(const std::filesystem::path& file) {
        std::error_code error;
        std::filesystem::create_directories(file.parent_path(), error);
        // The lock is on a file of its own, because a save renames a new file over the state file
        // and a lock on the old one would no longer keep others out.
        std::filesystem::path lock = file;
        lock += ".lock";
        // The lock belongs to this one open call, so a second StateLock for the same file waits
        // even within one process: code that holds one must not call the load or save functions.
        // O_CLOEXEC keeps a program started meanwhile from inheriting the descriptor and, with it,
        // the lock.
        fd_ = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        // Without the lock file (an unwritable folder) the writes below fail on their own.
        if (fd_ >= 0) ::flock(fd_, LOCK_EX);
    }
    ~StateLock() {
        // Closing the descriptor releases the lock; the lock file itself stays for the next user.
        if (fd_ >= 0) ::close(fd_);
    }
    StateLock(const StateLock&) = delete;
    StateLock& operator=(const StateLock&) = delete;

  private:
    int fd_ = -1;
};

// Call it with the StateLock held since the document was read, or a change made in between is
// overwritten.
common::result<void> write_document(const std::filesystem::path& file, const json& document) {
    std::string text;
    try {
        // Texts that are not valid UTF-8 are written with replacement characters rather than refused.
        text = document.dump(2, ' ', false, json::error_handler_t::replace);
    } catch (const std::exception& error) {
        return common::fail(std::string("could not encode the notification state: ") + error.what());
    }

    // Private: the file tells which apps may notify and what they have pending.
    return write_file_atomically(file, text, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

}  // namespace

std::filesystem::path default_notification_state_file() {
    return xdg_base_folder(XdgBase::state) / "notification-center" / "state.json";
}

LoadedState load_notification_state(const std::filesystem::path& file, const std::string& bundle_identifier) {
    LoadedState loaded;
    StateLock lock(file);
    std::optional<std::string> text = read_file(file);
    if (!text) return loaded;  // never written yet
    try {
        // Throws on bad text, unlike read_document, so that damage can be told from a state never
        // written.
        json document = json::parse(*text);
        const json& bundles = document.at("bundles");
        if (!bundles.is_object()) throw std::invalid_argument("bundles");
        auto entry = bundles.find(bundle_identifier);
        // A bundle without an entry is new, not damaged. The entries of other bundles are not
        // looked into, so their shape does not matter here.
        if (entry == bundles.end()) return loaded;
        loaded.state.authorization_status = entry->at("authorizationStatus").get<AuthorizationStatus>();
        for (const json& request : entry->at("pending")) loaded.state.pending.push_back(request_from_json(request));
        // Written by later versions only: absent means nothing undelivered and nothing on screen.
        if (auto undelivered = entry->find("undelivered"); undelivered != entry->end()) {
            for (const json& item : *undelivered) {
                UndeliveredRequest waiting;
                waiting.request = request_from_json(item.at("request"));
                waiting.presentation = item.at("presentation").get<std::uint64_t>();
                loaded.state.undelivered.push_back(std::move(waiting));
            }
        }
        if (auto shown = entry->find("shown"); shown != entry->end()) {
            loaded.state.shown_by = shown->at("by").get<std::string>();
            for (const json& item : shown->at("notifications")) {
                loaded.state.shown[item.at("id").get<std::uint32_t>()] = delivered_from_json(item);
            }
        }
    } catch (const std::exception&) {
        // Drops what was read so far: if the third pending request is bad, the first two go as
        // well.
        loaded = LoadedState{};
        loaded.damaged = true;
    }
    return loaded;
}

common::result<void> save_notification_state(const std::filesystem::path& file, const std::string& bundle_identifier,
                                             const BundleNotificationState& state, bool start_over) {
    StateLock lock(file);
    json document = start_over ? json::object() : read_document(file);
    if (!document.contains("bundles") || !document["bundles"].is_object()) document["bundles"] = json::object();
    // Made an array from the start, so that an empty list is written as [] and not as null, which
    // a default json would give.
    json pending = json::array();
    for (const NotificationRequest& request : state.pending) pending.push_back(request_to_json(request));
    json undelivered = json::array();
    for (const UndeliveredRequest& waiting : state.undelivered) {
        undelivered.push_back(
            json{{"request", request_to_json(waiting.request)}, {"presentation", waiting.presentation}});
    }
    json shown = json::array();
    for (const auto& [id, notification] : state.shown) shown.push_back(delivered_to_json(id, notification));
    // Replaces the whole entry, the authorization status included, so state must hold everything
    // that is to be kept. Other bundles stay as they were read.
    document["bundles"][bundle_identifier] =
        json{{"authorizationStatus", state.authorization_status},
             {"pending", std::move(pending)},
             {"undelivered", std::move(undelivered)},
             {"shown", json{{"by", state.shown_by}, {"notifications", std::move(shown)}}}};
    return write_document(file, document);
}

common::result<void> save_authorization_status(const std::filesystem::path& file, const std::string& bundle_identifier,
                                               AuthorizationStatus status) {
    StateLock lock(file);
    json document = read_document(file);
    if (!document.contains("bundles") || !document["bundles"].is_object()) document["bundles"] = json::object();
    json& entry = document["bundles"][bundle_identifier];
    // For an unknown bundle operator[] has just added null. The new entry gets an empty pending
    // list because load_notification_state requires that key; undelivered and shown may be
    // missing.
    if (!entry.is_object()) entry = json{{"pending", json::array()}};
    entry["authorizationStatus"] = status;
    return write_document(file, document);
}

}  // namespace platform
