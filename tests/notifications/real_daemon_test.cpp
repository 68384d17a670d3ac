// The notification centre against the notification daemons people run (dunst, notification-daemon,
// notify-osd, xfce4-notifyd), started on the tests' private bus: what reaches the screen, clicks, a daemon that is
// absent and then present, the same identifier posted again, and a change of time zone.
#include <gtest/gtest.h>
#include <glib.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include "bus_fixture.hpp"
#include "korvo/notifications/centre.hpp"
#include "korvo/notifications/dbus.centre.hpp"
#include "korvo/notifications/notification.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace platform;
using Kind = notifytest::RealDaemon::Kind;

// Both the key of the state written by the tests and the identifier given to the centre; the two
// must match for the centre to find that state.
constexpr const char* bundle = "com.example.real-daemons";

// Carries clicks from the delegate to the waiting test; `mutex` guards `responses`.
struct Clicks {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<NotificationResponse> responses;
};
// Global because record_click is a plain function with no object to keep them in; SetUp empties it
// between tests.
Clicks clicks;

// The delegate's function type hands the completion over by value.
void record_click(const NotificationResponse& response,
                  ResponseCompletion done) {  // NOLINT(performance-unnecessary-value-param)
    {
        // The lock ends with this block, so the woken test can take it at once and the completion
        // runs without it.
        std::lock_guard lock(clicks.mutex);
        clicks.responses.push_back(response);
    }
    clicks.changed.notify_all();
    done();
}

NotificationDelegate click_delegate() { return NotificationDelegate{nullptr, record_click}; }

std::optional<NotificationResponse> wait_for_click() {
    std::unique_lock lock(clicks.mutex);
    // The condition is checked before sleeping, so a click that came before the call is not
    // missed. After 60 seconds without one the caller gets nothing.
    if (!clicks.changed.wait_for(lock, std::chrono::seconds(60), [] { return !clicks.responses.empty(); })) {
        return std::nullopt;
    }
    // The response is copied and stays in the list, so a second wait in the same test would return
    // the same click again.
    return clicks.responses.front();
}

// Leaves the trigger unset, which means the notification is to be posted at once.
NotificationRequest immediate(std::string id, std::string title, std::string body,
                              std::optional<json> user_info = std::nullopt) {
    NotificationRequest request;
    request.identifier = std::move(id);
    request.content.title = std::move(title);
    request.content.body = std::move(body);
    request.content.default_sound = true;
    request.content.user_info = std::move(user_info);
    return request;
}

NotificationRequest at(std::string id, std::string title, double seconds_since_epoch) {
    NotificationRequest request = immediate(std::move(id), std::move(title), "");
    request.content.thread_identifier = "lineup-reminders";
    // The components hold whole seconds, so the fraction is lost: a time of 101.7 becomes due at
    // 101. They are a wall-clock reading in the zone in force at this call.
    request.trigger = CalendarTrigger{local_date_components(seconds_since_epoch, 252), false};
    return request;
}

double now_seconds() {
    using namespace std::chrono;
    return duration_cast<duration<double>>(system_clock::now().time_since_epoch()).count();
}

// Waits until `daemon` (dunst or xfce4-notifyd) has shown `count` notifications and gives its history,
// oldest first; dunst's notifications are closed first, as it keeps only those.
std::vector<notifytest::RealDaemon::Shown> shown_by(notifytest::RealDaemon& daemon, notifytest::NotifyMonitor& monitor,
                                                    std::size_t count) {
    // This counts calls to the daemon, not bubbles. A replacement is a call too, so for dunst the
    // history returned may be shorter than `count`.
    monitor.wait_for_count(count);
    if (daemon.kind() == Kind::dunst) {
        daemon.close_all();
        return daemon.history();
    }
    // xfce4-notifyd writes its log after it has answered the call.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::vector<notifytest::RealDaemon::Shown> history = daemon.history();
    // When time runs out the shorter history is returned, and the caller's check of the size
    // reports it.
    while (history.size() < count && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        history = daemon.history();
    }
    return history;
}

// The tests share one private bus, but each has its own directory, state file and centre. A test
// may call start() several times to play successive runs of the program.
class RealDaemonTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { bus_ = new notifytest::PrivateSessionBus(); }
    static void TearDownTestSuite() {
        delete bus_;
        bus_ = nullptr;
    }

    void SetUp() override {
        // The process id and the test's name together keep tests apart, even when they run in
        // parallel.
        dir_ = fs::temp_directory_path() / ("real-daemons-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        state_file_ = dir_ / "state.json";
        // Permission is recorded as already granted, since start() sets no prompt. The temporary
        // stream closes at the end of the statement, so the file is complete before a centre reads
        // it.
        std::ofstream(state_file_)
            << json{{"bundles",
                     {{bundle, {{"authorizationStatus", authorization_authorized}, {"pending", json::array()}}}}}}
                   .dump();
        std::lock_guard lock(clicks.mutex);
        clicks.responses.clear();
    }

    void TearDown() override {
        // The centre is released before the directory that holds its state file is removed.
        center_.reset();
        fs::remove_all(dir_);
    }

    // Begins a run on the state the previous one left. A test that restarts must reset `center_`
    // first: the assignment builds the new centre before it drops the old one, and both would work
    // on one file.
    void start() {
        DbusNotificationCenterOptions options;
        options.bundle_identifier = bundle;
        options.app_name = "Korvo Test";
        options.state_file = state_file_;
        options.app_in_front = [] { return false; };
        center_ = start_dbus_notification_center(std::move(options));
        center_->set_delegate(delegate_);
    }

    json bundle_state() {
        std::ifstream in(state_file_);
        // Reads the file anew at each call. A missing key yields null, which counts as empty and
        // has size 0, so callers need not check whether an entry exists. Text that is not complete
        // JSON throws.
        return json::parse(in)["bundles"][bundle];
    }

    static notifytest::PrivateSessionBus* bus_;
    fs::path dir_;
    fs::path state_file_;
    NotificationDelegate delegate_ = click_delegate();
    std::shared_ptr<NotificationCenter> center_;
};

notifytest::PrivateSessionBus* RealDaemonTest::bus_ = nullptr;

// Texts a page may well write, which markup would eat or change.
const std::vector<std::string> plain_texts = {
    "if a < b and c > d then swap",
    "<b>x</b>",
    "fish & chips &amp; more",
    "it's \"quoted\" <i>",
};

TEST_F(RealDaemonTest, TextsAppearOnScreenExactlyAsGivenWithAndWithoutMarkup) {
    const struct {
        Kind kind;
        bool markup;
        const char* name;
    } daemons[] = {{Kind::dunst, true, "dunst with markup"},
                   {Kind::dunst, false, "dunst without markup"},
                   {Kind::xfce4_notifyd, true, "xfce4-notifyd"}};
    for (const auto& d : daemons) {
        SCOPED_TRACE(d.name);
        // The monitor is created before the daemon and the centre, so that it sees the first call
        // as well.
        notifytest::NotifyMonitor monitor;
        notifytest::RealDaemon daemon(d.kind, d.markup);
        start();
        for (std::size_t i = 0; i < plain_texts.size(); ++i) {
            // Every text has its own identifier, text-0 to text-3, so that none replaces another,
            // and is tried both as title and as body.
            center_->add_request(immediate("text-" + std::to_string(i), "Title " + plain_texts[i], plain_texts[i]));
        }
        std::vector<notifytest::RealDaemon::Shown> shown = shown_by(daemon, monitor, plain_texts.size());
        ASSERT_EQ(shown.size(), plain_texts.size());
        for (std::size_t i = 0; i < plain_texts.size(); ++i) {
            EXPECT_EQ(shown[i].summary, "Title " + plain_texts[i]);
            // dunst shows summary and body in one text, as its format says; xfce4-notifyd the body alone.
            EXPECT_EQ(shown[i].screen_text,
                      d.kind == Kind::dunst ? "Title " + plain_texts[i] + "\n" + plain_texts[i] : plain_texts[i]);
        }
        // The centre goes before the daemon, which ends with this pass of the loop and makes room
        // for the next one on the bus.
        center_.reset();
    }
}

// What each daemon is sent is checked against what it said it can do (notification-daemon and notify-osd
// cannot be read back from the screen at all).
TEST_F(RealDaemonTest, EachDaemonGetsTheBodyAndActionsItsCapabilitiesCallFor) {
    const struct {
        Kind kind;
        bool actions;  // all read the body as markup
    } daemons[] = {
        {Kind::dunst, true}, {Kind::notification_daemon, true}, {Kind::notify_osd, false}, {Kind::xfce4_notifyd, true}};
    for (const auto& d : daemons) {
        notifytest::NotifyMonitor monitor;
        notifytest::RealDaemon daemon(d.kind);
        SCOPED_TRACE(daemon.name());
        start();
        center_->add_request(immediate("caps", "if a < b", plain_texts[0], json{{"href", "/x"}}));
        json calls = monitor.wait_for_count(1);
        // Stops here on a wrong count, as the checks below index into the calls.
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0]["summary"], "if a < b") << "the summary is plain text for every daemon";
        // The body is escaped because these daemons read it as markup, while the summary above
        // keeps its bare "<".
        EXPECT_EQ(calls[0]["body"], "if a &lt; b and c &gt; d then swap");
        // Actions travel as one flat list of keys and labels in turn, here the key "default" with
        // the label "Open". For notify-osd the list must be empty, although the request carries
        // user information like the others.
        EXPECT_EQ(calls[0]["actions"], (d.actions ? json{"default", "Open"} : json::array()));
        center_.reset();
    }
}

TEST_F(RealDaemonTest, AClickOnDunstReachesTheDelegateWithTheUserInformation) {
    notifytest::NotifyMonitor monitor;
    notifytest::RealDaemon dunst(Kind::dunst);
    start();
    center_->add_request(immediate("click", "Standup", "now", json{{"href", "/tasks/42"}}));
    // There is nothing to click until the centre has posted the notification.
    monitor.wait_for_count(1);
    dunst.click_newest();
    std::optional<NotificationResponse> response = wait_for_click();
    ASSERT_TRUE(response);
    EXPECT_EQ(response->notification.request_identifier, "click");
    EXPECT_EQ(response->notification.user_info, (json{{"href", "/tasks/42"}}));
}

// A notification's buttons follow the click action; a press of one reaches the delegate with its key.
TEST_F(RealDaemonTest, AButtonPressedOnDunstReachesTheDelegateWithItsKey) {
    notifytest::NotifyMonitor monitor;
    notifytest::RealDaemon dunst(Kind::dunst);
    start();
    NotificationRequest request = immediate("download:1", "Download complete", "done", json{{"file", "/tmp/a"}});
    // Each entry is a key, which comes back in the response, and the label shown to the user.
    request.content.actions = {{"open", "Open"}, {"show-in-folder", "Show in folder"}};
    center_->add_request(request);
    json calls = monitor.wait_for_count(1);
    ASSERT_EQ(calls.size(), 1u);
    // The click action comes first and the buttons follow in the order given: three actions make
    // six strings.
    EXPECT_EQ(calls[0]["actions"], (json{"default", "Open", "open", "Open", "show-in-folder", "Show in folder"}));
    dunst.press("Download complete", "show-in-folder");
    std::optional<NotificationResponse> response = wait_for_click();
    ASSERT_TRUE(response);
    EXPECT_EQ(response->action_identifier, "show-in-folder");
    EXPECT_EQ(response->notification.request_identifier, "download:1");
    // The response carries the whole notification, so the delegate can tell which buttons it had
    // without keeping the request.
    EXPECT_EQ(response->notification.actions, request.content.actions);
    EXPECT_EQ(response->notification.user_info, (json{{"file", "/tmp/a"}}));
}

// Three requests lead to four calls. "first" is new, "second" replaces it, the restarted centre
// posts "second" again by itself to take it over, and "third" replaces that. The later calls must
// all name the id the daemon gave to "first".
TEST_F(RealDaemonTest, TheSameIdentifierReplacesWhatIsShownAlsoAfterARestartAndWhatIsPending) {
    notifytest::NotifyMonitor monitor;
    notifytest::RealDaemon dunst(Kind::dunst);
    start();
    center_->add_request(immediate("same", "first", "one"));
    // The next request is held back until the first has gone out; the two must reach the daemon as
    // separate calls, in this order.
    monitor.wait_for_count(1);
    center_->add_request(immediate("same", "second", "two"));
    monitor.wait_for_count(2);
    center_.reset();
    start();  // a later run knows what the earlier one showed, and takes it over in its place
    center_->add_request(immediate("same", "third", "three"));
    json calls = monitor.wait_for_count(4);
    ASSERT_EQ(calls.size(), 4u);
    // In a Notify call a replaces_id of 0 asks for a new notification, and another value names the
    // one to replace.
    EXPECT_EQ(calls[0]["replaces_id"], 0);
    EXPECT_NE(calls[1]["replaces_id"], 0);
    EXPECT_EQ(calls[2]["summary"], "second");
    EXPECT_EQ(calls[2]["replaces_id"], calls[1]["replaces_id"]);
    EXPECT_EQ(calls[3]["summary"], "third");
    EXPECT_EQ(calls[3]["replaces_id"], calls[1]["replaces_id"]);

    // Pending: the later request with an identifier takes the place of the earlier one.
    center_->add_request(at("reminder:r", "early", now_seconds() + 3600));
    // Due within a second, where the request it replaces was an hour away; if both were kept, two
    // would be pending below.
    center_->add_request(at("reminder:r", "soon", now_seconds() + 1));
    std::vector<NotificationRequest> pending = center_->pending_requests();
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending[0].content.title, "soon");

    // Five calls are the four above and the reminder, but replacements reuse their bubble, so two
    // notifications are left.
    std::vector<notifytest::RealDaemon::Shown> shown = shown_by(dunst, monitor, 5);
    ASSERT_EQ(shown.size(), 2u) << "one bubble for \"same\", one for the reminder";
    EXPECT_EQ(shown[0].summary, "third");
    EXPECT_EQ(shown[1].summary, "soon");
}

TEST_F(RealDaemonTest, WhatCameDueWhileNoDaemonRanIsShownWhenOneStartsEvenAfterARestart) {
    // A daemon still running on the shared bus would take the requests, and nothing would be left
    // undelivered.
    ASSERT_FALSE(notifytest::notification_service_owned());
    start();
    center_->add_request(immediate("now", "posted while no daemon ran", "a"));
    center_->add_request(at("reminder:due", "due while no daemon ran", now_seconds() + 1));
    // The reminder is due within a second of being added, so it falls due well inside this pause,
    // with no daemon to take it.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    EXPECT_TRUE(center_->pending_requests().empty()) << "the reminder came due";
    center_.reset();
    // Read after the centre is gone, so this is what the next run will find: the immediate request
    // and the reminder that came due.
    json kept = bundle_state()["undelivered"];
    ASSERT_EQ(kept.size(), 2u) << "a request no daemon took is kept";

    start();  // the next run, still without a daemon
    center_->pending_requests();
    // The monitor listens before dunst starts, so it counts the kept requests as they are handed
    // over.
    notifytest::NotifyMonitor monitor;
    notifytest::RealDaemon dunst(Kind::dunst);
    std::vector<notifytest::RealDaemon::Shown> shown = shown_by(dunst, monitor, 2);
    ASSERT_EQ(shown.size(), 2u);
    // Kept requests are shown in the order in which they were posted or came due.
    EXPECT_EQ(shown[0].summary, "posted while no daemon ran");
    EXPECT_EQ(shown[1].summary, "due while no daemon ran");
    center_->pending_requests();
    center_.reset();
    // Once delivered they must leave the state, or the next run would show them again.
    EXPECT_TRUE(bundle_state()["undelivered"].empty());
}

TEST_F(RealDaemonTest, ADaemonThatRestartsLosesNothingAndClicksReachTheNewOne) {
    notifytest::NotifyMonitor monitor;
    // Held by pointer so that the daemon can be stopped and started in the middle of the test,
    // while the bus, the monitor and the centre carry on.
    auto dunst = std::make_unique<notifytest::RealDaemon>(Kind::dunst);
    start();
    center_->add_request(immediate("before", "before", ""));
    monitor.wait_for_count(1);
    dunst.reset();
    center_->add_request(at("reminder:gap", "in the gap", now_seconds() + 1));
    // The reminder comes due during this pause, while no daemon is running.
    std::this_thread::sleep_for(std::chrono::milliseconds(2000));
    dunst = std::make_unique<notifytest::RealDaemon>(Kind::dunst);
    json calls = monitor.wait_for_count(2);
    ASSERT_EQ(calls.size(), 2u);
    // The second call is the reminder and not "before" again: what the old daemon had already
    // shown is not repeated.
    EXPECT_EQ(calls[1]["summary"], "in the gap");
    // Clears the reminder from the screen, so the click further down can land on nothing but
    // "again".
    dunst->close_all();
    // Reuses the identifier shown by the stopped daemon, so a centre that still held the old id
    // would send it as replaces_id.
    center_->add_request(immediate("before", "again", "", json{{"href", "/after"}}));
    calls = monitor.wait_for_count(3);
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[2]["replaces_id"], 0) << "the old daemon's ids mean nothing to the new one";
    dunst->click_newest();
    std::optional<NotificationResponse> response = wait_for_click();
    ASSERT_TRUE(response);
    // The first "before" had no user information, so /after proves that the click belongs to the
    // new notification.
    EXPECT_EQ(response->notification.user_info, (json{{"href", "/after"}}));
}

// dunst tells of a click only the connection that posted the notification, and an earlier run's
// connection is gone with it: the later run takes what is on screen over, without a second bubble.
TEST_F(RealDaemonTest, ALaterRunTakesOverWhatDunstShowsForAnEarlierOneSoThatItsClickArrives) {
    notifytest::NotifyMonitor monitor;
    notifytest::RealDaemon dunst(Kind::dunst);
    start();
    center_->add_request(immediate("earlier", "Standup", "now", json{{"href", "/tasks/12"}}));
    monitor.wait_for_count(1);
    center_->pending_requests();
    center_.reset();
    // The shown notification is written to the state file, which is how the next run learns of it.
    ASSERT_EQ(bundle_state()["shown"]["notifications"].size(), 1u);

    start();
    // The second call comes from starting alone, as no request is added in this run.
    json calls = monitor.wait_for_count(2);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_NE(calls[1]["replaces_id"], 0);
    EXPECT_EQ(calls[1]["summary"], "Standup");
    // The notification is posted again just to move it to the new connection, so it must not sound
    // a second time.
    EXPECT_EQ(calls[1]["hints"]["suppress-sound"], true);
    EXPECT_EQ(dunst.displayed(), 1u) << "taken over in its place";
    dunst.click_newest();
    std::optional<NotificationResponse> response = wait_for_click();
    ASSERT_TRUE(response) << "the click went to the earlier run's connection";
    EXPECT_EQ(response->notification.request_identifier, "earlier");
    EXPECT_EQ(response->notification.user_info, (json{{"href", "/tasks/12"}}));
}

// Notifications of a daemon that has gone went with it: they keep nobody waiting for a click.
TEST_F(RealDaemonTest, WhatAnEarlierRunShowedOnADaemonThatIsGoneIsForgotten) {
    ASSERT_FALSE(notifytest::notification_service_owned());
    // Stands for what an earlier run left behind: one notification with id 7, shown by a daemon
    // that is not on this bus.
    const json shown = {{"by", "0123456789abcdef :1.999"},
                        {"notifications", {{{"id", 7}, {"identifier", "old"}, {"title", "old"}, {"body", ""}}}}};
    // Replaces the file SetUp wrote, and has to do so before start() reads it.
    std::ofstream(state_file_) << json{
        {"bundles",
         {{bundle,
           {{"authorizationStatus", authorization_authorized},
            {"pending", json::array()},
            {"shown", shown}}}}}}.dump();
    start();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // The entry may be dropped some time after start() returns, so the file is polled; if time
    // runs out, the check below fails.
    while (!bundle_state()["shown"]["notifications"].empty() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        center_->pending_requests();
    }
    EXPECT_TRUE(bundle_state()["shown"]["notifications"].empty());
}

// A reminder scheduled after the time zone changed is shown at its moment, not off by the offset.
TEST_F(RealDaemonTest, AZoneChangeBeforeSchedulingKeepsTheReminderOnTime) {
    const char* old_zone = std::getenv("TZ");
    // Copied before setenv can invalidate the pointer; an empty optional means that TZ was not set
    // and must be unset again.
    const std::optional<std::string> saved = old_zone ? std::optional<std::string>(old_zone) : std::nullopt;
    ::setenv("TZ", "UTC0", 1);
    // A POSIX zone string counts its offset west of UTC, so the XST-5:30 set next is 5:30 ahead. A
    // centre still using UTC would be wrong by 19,800 seconds.
    local_date_components(now_seconds(), 252);  // the zone is read once here
    ::setenv("TZ", "XST-5:30", 1);

    notifytest::NotifyMonitor monitor;
    notifytest::RealDaemon dunst(Kind::dunst);
    start();
    // Rounded to a whole second because the trigger drops fractions: at 100.7 this gives 102,
    // which the arrival time can be compared with exactly.
    const double due = std::floor(now_seconds()) + 2;
    center_->add_request(at("reminder:zone", "zone", due));
    json calls = monitor.wait_for_count(1);
    const double arrived = now_seconds();
    // The centre goes before TZ is put back, so that it does not work in the restored zone. Both
    // come before the checks, as a failed assertion leaves the test and would pass the changed
    // zone on to later ones.
    center_.reset();
    if (saved)
        ::setenv("TZ", saved->c_str(), 1);
    else
        ::unsetenv("TZ");
    ASSERT_EQ(calls.size(), 1u);
    // The two bounds catch an error in either direction: too early fails here, and the 15 seconds
    // allowed below are far less than the offset.
    EXPECT_GE(arrived, due);
    EXPECT_LT(arrived, due + 15) << "shown late by the zone's offset";
}

}  // namespace
