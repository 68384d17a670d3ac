// The command dispatcher as the window shell calls it: routing by name, argument decoding with the
// texts the page sees, and one reply per call for the synchronous and the asynchronous commands.
// Runs the real operations against a command host of stand-ins: with no bundle, every notification
// command that gets past decoding answers with the unavailability message; with one, the commands
// reach the host's centre and opener.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <fstream>
#include <mutex>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "config/acl.hpp"
#include "korvo/argument_decoding.hpp"
#include "korvo/dispatcher.hpp"
#include "in_process_notification_center.hpp"
#include "korvo/notifications/settings_address.hpp"

namespace {

// Compared word for word with the page's answer, so a change to the message has to be made here as
// well.
constexpr const char* unavailable = "Notifications need Korvo to be running as an installed app.";

// What one call was answered with; settled from whichever thread answers.
struct Outcome {
    std::mutex mutex;
    std::condition_variable changed;
    // Counted instead of flagged, so that a second reply to the same call can be noticed.
    int replies = 0;
    bool ok = false;
    nlohmann::json value;

    // The callback keeps a pointer to this object, so the Outcome must stay alive and in place
    // until the call is answered, also when the reply has moved into a task. Notifying with the
    // mutex held keeps wait() from returning, and the test from destroying the condition variable,
    // before notify_all() is done.
    shell::Reply reply_for(std::string command) {
        return shell::Reply(std::move(command), [this](bool fulfilled, nlohmann::json answer) {
            std::lock_guard lock(mutex);
            ++replies;
            ok = fulfilled;
            value = std::move(answer);
            changed.notify_all();
        });
    }

    // Returns at once if the answer is already there, so it suits synchronous commands too. There
    // is no time limit: a call that is never answered keeps the test waiting. The lock is released
    // on return, so callers take it again before they read the fields.
    void wait() {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return replies > 0; });
    }
};

// The host's stand-ins: the running bundle (none unless given), an in-process centre that notes which
// bundle it was asked for, and an opener that records the addresses. No update settings: the update
// commands fail as an application without endpoints would.
struct StandIns {
    // Read by the host without the mutex, so it has to be set before the first command is
    // dispatched.
    std::optional<platform::Bundle> bundle;
    std::shared_ptr<platform::InProcessNotificationCenter> center =
        std::make_shared<platform::InProcessNotificationCenter>();
    // Guards the two lists below, which asynchronous commands may extend from another thread.
    std::mutex mutex;
    std::vector<std::string> centres_for, opened;

    // The three functions capture this object, which must therefore outlive the returned host, its
    // copies and every task that uses them. The bundle is looked up at each call, not copied into
    // the host here.
    korvo::CommandHost host() {
        korvo::CommandHost host;
        host.notifications.running_bundle = [this] { return bundle; };
        // Every identifier gets the same centre, so the requests of all commands collect in one
        // place; which bundle was meant is only noted for the test to check.
        host.notifications.center = [this](std::string_view identifier) {
            std::lock_guard lock(mutex);
            centres_for.emplace_back(identifier);
            return std::shared_ptr<platform::NotificationCenter>(center);
        };
        host.notifications.open_address = [this](std::string_view address) {
            std::lock_guard lock(mutex);
            opened.emplace_back(address);
        };
        return host;
    }
};

const korvo::CommandHost& test_host() {
    static StandIns outside_bundle;
    static const korvo::CommandHost host = outside_bundle.host();
    return host;
}

// Only the command and the payload vary between calls; the origin of the call is the same
// throughout.
shell::Invocation call_of(std::string command, shell::Payload payload) {
    return {std::move(command), std::move(payload), {"https://korvo.test/", "main", "main", 1}};
}

// The time is in milliseconds since 1970 and falls on 1 January 2100 UTC, so the reminder counts
// as a future one when the tests run.
const nlohmann::json valid_reminder = {{"id", "r1"}, {"title", "Stand-up"}, {"fireAt", 4102444800000.0}};

struct DecodingCase {
    const char* command;
    shell::Payload payload;
    const char* rejection;
};

// GoogleTest finds this function by argument-dependent lookup and prints the parameter with it, so
// a failing case shows its command and JSON instead of raw memory.
void PrintTo(const DecodingCase& c, std::ostream* out) {
    *out << c.command << " with ";
    if (const auto* json = std::get_if<nlohmann::json>(&c.payload)) {
        *out << json->dump();
    } else {
        *out << "bytes";
    }
}

class SynchronousCommand : public testing::TestWithParam<DecodingCase> {};

// The call is answered inside dispatch(), with the decoding failure or, once decoding passed, with
// what the operation said.
TEST_P(SynchronousCommand, RepliesBeforeDispatchReturns) {
    const DecodingCase& c = GetParam();
    Outcome outcome;
    shell::Reply reply = outcome.reply_for(c.command);
    auto call = call_of(c.command, c.payload);
    // True says that the name belongs to one of the application's commands, not that the command
    // succeeded.
    ASSERT_TRUE(korvo::dispatch(call, reply, test_host()));
    EXPECT_TRUE(reply.settled());
    std::lock_guard lock(outcome.mutex);
    ASSERT_EQ(outcome.replies, 1);
    // Every case of this suite fails, since the host has no bundle. A payload that decodes is
    // recognised by the unavailability text, which only the operation behind the decoder gives.
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.value, nlohmann::json(c.rejection));
}

using bytes = std::vector<std::uint8_t>;
// A braced list has no type of its own; passing it through this parameter makes it a JSON value,
// and with that the JSON alternative of the payload.
nlohmann::json args(nlohmann::json object) { return object; }

// Cases that end in `unavailable` are the ones that decode. Key names are case-sensitive, and an
// extra key next to `reminder` is ignored. A bytes payload is refused at any length, even when
// empty, by commands with an argument. A reminder may also be an array in field order: four
// elements pass, two are refused as `invalid length 3`, and six are too many. In a list, one
// reminder without `fireAt` rejects the whole call.
INSTANTIATE_TEST_SUITE_P(
    Decoding, SynchronousCommand,
    testing::Values(
        DecodingCase{
            "korvo_notify", args(nlohmann::json::object()),
            "invalid args `reminder` for command `korvo_notify`: command korvo_notify missing required key reminder"},
        DecodingCase{
            "korvo_notify", args({{"Reminder", valid_reminder}}),
            "invalid args `reminder` for command `korvo_notify`: command korvo_notify missing required key reminder"},
        DecodingCase{
            "korvo_notify", bytes{0x7b, 0x7d},
            "invalid args `reminder` for command `korvo_notify`: command korvo_notify expected a value for key "
            "reminder but the IPC call used a bytes payload"},
        DecodingCase{
            "korvo_notify", bytes{},
            "invalid args `reminder` for command `korvo_notify`: command korvo_notify expected a value for key "
            "reminder but the IPC call used a bytes payload"},
        DecodingCase{
            "korvo_notify", args({{"reminder", nullptr}}),
            "invalid args `reminder` for command `korvo_notify`: invalid type: null, expected struct Reminder"},
        DecodingCase{
            "korvo_notify", args({{"reminder", {{"id", 1}, {"title", "T"}, {"fireAt", 1}}}}),
            "invalid args `reminder` for command `korvo_notify`: invalid type: integer `1`, expected a string"},
        DecodingCase{"korvo_notify", args({{"reminder", {{"id", "r1"}, {"title", "T"}, {"fireAt", "soon"}}}}),
                     "invalid args `reminder` for command `korvo_notify`: invalid type: string \"soon\", expected f64"},
        DecodingCase{"korvo_notify", args({{"reminder", {{"title", "T"}}}}),
                     "invalid args `reminder` for command `korvo_notify`: missing field `id`"},
        DecodingCase{"korvo_notify", args({{"reminder", {"r1", "T"}}}),
                     "invalid args `reminder` for command `korvo_notify`: invalid length 3, expected struct Reminder "
                     "with 5 elements"},
        DecodingCase{
            "korvo_notify", args({{"reminder", {"r1", "T", "B", 1, nullptr, 6}}}),
            "invalid args `reminder` for command `korvo_notify`: invalid length 6, expected fewer elements in array"},
        DecodingCase{"korvo_notify", args({{"reminder", valid_reminder}, {"extra", true}}), unavailable},
        DecodingCase{"korvo_notify", args({{"reminder", {"r1", "T", "B", 1.5}}}), unavailable},
        DecodingCase{
            "korvo_schedule_reminders", args({{"reminders", nlohmann::json::object()}}),
            "invalid args `reminders` for command `korvo_schedule_reminders`: invalid type: map, expected a sequence"},
        DecodingCase{"korvo_schedule_reminders", args({{"reminders", "[]"}}),
                     "invalid args `reminders` for command `korvo_schedule_reminders`: invalid type: string \"[]\", "
                     "expected a sequence"},
        DecodingCase{"korvo_schedule_reminders",
                     args({{"reminders", {valid_reminder, {{"id", "r2"}, {"title", "T"}}}}}),
                     "invalid args `reminders` for command `korvo_schedule_reminders`: missing field `fireAt`"},
        DecodingCase{
            "korvo_schedule_reminders", args({{"reminder", nlohmann::json::array()}}),
            "invalid args `reminders` for command `korvo_schedule_reminders`: command korvo_schedule_reminders "
            "missing required key reminders"},
        DecodingCase{
            "korvo_schedule_reminders", bytes{1, 2, 3},
            "invalid args `reminders` for command `korvo_schedule_reminders`: command korvo_schedule_reminders "
            "expected a value for key reminders but the IPC call used a bytes payload"},
        DecodingCase{"korvo_schedule_reminders", args({{"reminders", nlohmann::json::array()}}), unavailable},
        DecodingCase{"korvo_schedule_reminders", args({{"reminders", {valid_reminder, {"r2", "T", "", 1}}}}),
                     unavailable},
        // Commands without arguments never look at the payload.
        DecodingCase{"korvo_clear_reminders", args({{"reminders", 5}}), unavailable},
        DecodingCase{"korvo_clear_reminders", bytes{0xff, 0xfe}, unavailable},
        DecodingCase{"korvo_open_notification_settings", args(nlohmann::json::object()), unavailable},
        DecodingCase{"korvo_open_notification_settings", bytes{}, unavailable}));

// Names must match exactly: other case, a space at either end, a missing or an added letter all
// make it another name. For those, dispatch() returns false and must leave the reply unsettled,
// because the shell then answers the call itself.
TEST(Dispatch, LeavesEveryOtherNameToTheShell) {
    for (const char* name : {"korvo_Notify", "KORVO_NOTIFY", "korvo_notify ", " korvo_notify", "", "korvo_",
                             "plugin:window|title", "plugin:updater|check", "korvo_notifyx", "korvo_install"}) {
        Outcome outcome;
        shell::Reply reply = outcome.reply_for(name);
        auto call = call_of(name, nlohmann::json::object());
        EXPECT_FALSE(korvo::dispatch(call, reply, test_host())) << name;
        EXPECT_FALSE(reply.settled()) << name;
        reply = shell::Reply();  // settles the call now, as the shell does with its not-found text
    }
}

TEST(Dispatch, KnowsTheSameEightCommandsAsTheAccessRules) {
    std::vector<std::string> dispatched, granted;
    for (const auto& command : korvo::page_commands()) dispatched.emplace_back(command.name);
    const auto rules = korvo::config::builtin_rules("https://korvo.test", korvo::access_commands());
    ASSERT_TRUE(rules.has_value()) << rules.error().text;
    for (const auto& [command, entries] : rules->allowed) {
        // The rules also cover plugin commands, which dispatch() leaves to the shell, so they are
        // kept out of the comparison.
        if (!command.starts_with("plugin:")) granted.push_back(command);
    }
    // Sorted on both sides, so that only the names count and not the order in which each list
    // keeps them.
    std::sort(dispatched.begin(), dispatched.end());
    std::sort(granted.begin(), granted.end());
    EXPECT_EQ(dispatched, granted);

    // The page API's declarations name the same commands: the keys of its `Commands` interface and
    // the names of its invoke() overloads.
    std::ifstream declarations(KORVO_PAGE_API_DECLARATIONS);
    // Without this stop an unreadable file would show up below as two empty sets, which hides the
    // cause.
    ASSERT_TRUE(declarations) << KORVO_PAGE_API_DECLARATIONS;
    std::set<std::string> interface_keys, overloads;
    bool in_commands = false;
    // `key` takes the name from a line such as `korvo_notify: { args`, `overload` takes it from
    // `invoke(command: "korvo_notify"`, and `closing` matches a line that holds nothing but a
    // closing brace.
    const std::regex key(R"re(^\s*(\w+)\s*:\s*\{\s*args)re"), overload(R"re(invoke\(command:\s*"(\w+)")re"),
        closing(R"re(^\s*\}\s*$)re");
    for (std::string line; std::getline(declarations, line);) {
        // The interface is taken to end at the first line with only a closing brace. Each entry
        // therefore has to open and close on one line: an entry spread over several would end the
        // section early and the keys after it would be missed.
        if (line.find("interface Commands {") != std::string::npos)
            in_commands = true;
        else if (std::regex_match(line, closing))
            in_commands = false;
        std::smatch found;
        if (in_commands && std::regex_search(line, found, key)) interface_keys.insert(found[1]);
        // Looked for on every line, inside the interface or not.
        if (std::regex_search(line, found, overload)) overloads.insert(found[1]);
    }
    const std::set<std::string> names(granted.begin(), granted.end());
    EXPECT_EQ(interface_keys, names);
    EXPECT_EQ(overloads, names);

    for (const auto& command : korvo::page_commands()) {
        // The four names here must be marked asynchronous and all others must not, so adding an
        // asynchronous command means extending this condition.
        const bool asynchronous = command.name == "korvo_request_notifications" ||
                                  command.name == "korvo_notification_status" ||
                                  command.name == "korvo_update_status" || command.name == "korvo_install_update";
        EXPECT_EQ(command.asynchronous, asynchronous) << command.name;
    }
}

// An asynchronous command takes its reply into a task and returns at once; the task answers later,
// once, from the async runtime. Whatever the operation says (here: not an installed bundle, and no
// update settings in this test application), the page gets one text.
TEST(Dispatch, AsynchronousCommandsAnswerOnceFromTheirTask) {
    for (const char* name :
         {"korvo_request_notifications", "korvo_notification_status", "korvo_update_status", "korvo_install_update"}) {
        Outcome outcome;
        shell::Reply reply = outcome.reply_for(name);
        auto call = call_of(name, nlohmann::json::object());
        ASSERT_TRUE(korvo::dispatch(call, reply, test_host())) << name;
        // The caller's reply object counts as settled once the task has taken it over; the page's
        // answer itself may still be on its way.
        EXPECT_TRUE(reply.settled()) << name << ": the reply stays with the caller";
        // Needed before the end of the loop body, as the task's reply points at this Outcome.
        outcome.wait();
        std::lock_guard lock(outcome.mutex);
        EXPECT_EQ(outcome.replies, 1) << name;
        EXPECT_FALSE(outcome.ok) << name;
        ASSERT_TRUE(outcome.value.is_string()) << name << ": " << outcome.value.dump();
        EXPECT_FALSE(outcome.value.get<std::string>().empty()) << name;
        // The notification commands have one known text here. The update commands are only held to
        // a failure with some non-empty text.
        if (std::string_view(name).find("notification") != std::string_view::npos) {
            EXPECT_EQ(outcome.value, unavailable) << name;
        }
    }
}

// Inside a bundle, each notification command reaches the centre of the host's bundle and the host's
// opener, and answers the page with what the operation said.
TEST(Dispatch, InsideABundleTheCommandsReachTheHostsCentreAndOpener) {
    StandIns stand_ins;
    stand_ins.bundle = platform::Bundle{"/opt/Dispatch.app", "com.example.korvo.dispatch"};
    stand_ins.center->set_user_choice(false);
    const korvo::CommandHost host = stand_ins.host();
    struct Step {
        const char* command;
        nlohmann::json args;
        nlohmann::json answer;
    };
    // The order matters. The status is read before permission is requested and is still "default";
    // the request then shows the prompt, is refused and reads "denied". Commands without a result
    // answer with null. The reminder `r2` has the time 1, one millisecond into 1970, so scheduling
    // leaves it out.
    const Step steps[] = {
        {"korvo_notify", {{"reminder", valid_reminder}}, nullptr},
        {"korvo_schedule_reminders", {{"reminders", {valid_reminder, {"r2", "Past", "", 1}}}}, nullptr},
        {"korvo_notification_status", nlohmann::json::object(), "default"},
        {"korvo_request_notifications", nlohmann::json::object(), "denied"},
        {"korvo_open_notification_settings", nlohmann::json::object(), nullptr},
    };
    for (const Step& step : steps) {
        Outcome outcome;
        shell::Reply reply = outcome.reply_for(step.command);
        auto call = call_of(step.command, step.args);
        ASSERT_TRUE(korvo::dispatch(call, reply, host)) << step.command;
        outcome.wait();
        std::lock_guard lock(outcome.mutex);
        EXPECT_EQ(outcome.replies, 1) << step.command;
        EXPECT_TRUE(outcome.ok) << step.command << ": " << outcome.value.dump();
        EXPECT_EQ(outcome.value, step.answer) << step.command;
    }
    // Two requests come from the same reminder: the one posted at once carries its bare id and no
    // trigger, and the scheduled one has the prefix `reminder:`, so their identifiers differ.
    const auto added = stand_ins.center->added_requests();
    ASSERT_EQ(added.size(), 2u);
    EXPECT_EQ(added[0].identifier, "r1");
    EXPECT_FALSE(added[0].trigger);
    EXPECT_EQ(added[1].identifier, "reminder:r1") << "only the future reminder is scheduled";
    // The one removal is the replacement made by korvo_schedule_reminders; it is counted here,
    // before the clearing call below makes its own.
    EXPECT_EQ(stand_ins.center->pending_removals(), 1);
    // Reading the status shows no prompt, so the single one belongs to
    // korvo_request_notifications.
    EXPECT_EQ(stand_ins.center->prompts_shown(), 1);

    Outcome cleared;
    shell::Reply reply = cleared.reply_for("korvo_clear_reminders");
    auto call = call_of("korvo_clear_reminders", nlohmann::json::object());
    ASSERT_TRUE(korvo::dispatch(call, reply, host));
    // Read without waiting or locking, because this command is synchronous and has replied before
    // dispatch() returns.
    EXPECT_TRUE(cleared.ok);
    EXPECT_TRUE(stand_ins.center->pending_requests().empty());

    std::lock_guard lock(stand_ins.mutex);
    // Exactly one address is expected: the prefix with the bundle's identifier appended unchanged.
    EXPECT_EQ(stand_ins.opened,
              std::vector<std::string>{std::string(platform::settings_address_prefix) + "com.example.korvo.dispatch"});
    // On an empty list the loop below would pass without checking anything.
    ASSERT_FALSE(stand_ins.centres_for.empty());
    for (const std::string& identifier : stand_ins.centres_for) EXPECT_EQ(identifier, "com.example.korvo.dispatch");
}

TEST(Dispatch, OverlappingCallsEachGetTheirOwnReply) {
    constexpr int calls = 100;
    // Held by pointer because each reply keeps the address of its Outcome, which must not change
    // while the vector grows; the mutex inside could not be moved anyway.
    std::vector<std::unique_ptr<Outcome>> outcomes;
    for (int i = 0; i < calls; ++i) {
        outcomes.push_back(std::make_unique<Outcome>());
        // Odd numbers take the asynchronous command and even ones the synchronous, 50 of each, so
        // immediate answers mix with those from tasks.
        const char* name = i % 2 ? "korvo_notification_status" : "korvo_clear_reminders";
        shell::Reply reply = outcomes.back()->reply_for(name);
        auto call = call_of(name, nlohmann::json::object());
        ASSERT_TRUE(korvo::dispatch(call, reply, test_host()));
    }
    // Collected only after all 100 calls have been dispatched, which lets the asynchronous ones
    // overlap. Each Outcome must have one reply of its own: an answer sent to the wrong call would
    // leave one with two and another with none.
    for (auto& outcome : outcomes) {
        outcome->wait();
        std::lock_guard lock(outcome->mutex);
        EXPECT_EQ(outcome->replies, 1);
        EXPECT_EQ(outcome->value, unavailable);
    }
}

}  // namespace
