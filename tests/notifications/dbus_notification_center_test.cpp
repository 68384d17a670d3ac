// The notification centre on the session bus, against dunst (and, where only it can show something,
// the tests' own notification service) on a private bus: what reaches the service, permission and its
// state file, pending requests and their calendar triggers, clicks, and damaged input.
#include <gtest/gtest.h>

#include <condition_variable>
#include <ctime>
#include <functional>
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

// The state file keeps its entries under this identifier, so the documents the tests write and
// read use the same key as the centre's options.
constexpr const char* bundle = "com.example.notify-test";

// What the test delegate has seen, and how it answers a foreground notification.
struct DelegateLog {
    // The mutex guards the two lists and the answer, which the delegate functions and the test
    // body both use, possibly from different threads. The condition variable is signalled for
    // responses but not for presented notifications.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<NotificationResponse> responses;
    std::vector<DeliveredNotification> presented;
    std::uint64_t answer = presentation_banner | presentation_list | presentation_sound;
};
// It is global because the delegate functions are plain functions with no captured state. SetUp
// empties it, so one test does not see another's entries.
DelegateLog delegate_log;

// The delegate's function types hand the completions over by value.
void test_will_present(const DeliveredNotification& notification,
                       PresentationCompletion done) {  // NOLINT(performance-unnecessary-value-param)
    // The answer is copied under the lock and handed over after it is released. A completion that
    // led back into the delegate would otherwise lock the same mutex twice.
    std::uint64_t answer;
    {
        std::lock_guard lock(delegate_log.mutex);
        delegate_log.presented.push_back(notification);
        answer = delegate_log.answer;
    }
    done(answer);
}

void test_did_receive(const NotificationResponse& response,
                      ResponseCompletion done) {  // NOLINT(performance-unnecessary-value-param)
    {
        std::lock_guard lock(delegate_log.mutex);
        delegate_log.responses.push_back(response);
    }
    // The response is stored before the signal, so a waiter that wakes and checks the list under
    // the lock finds it there.
    delegate_log.changed.notify_all();
    done();
}

NotificationDelegate test_delegate() { return NotificationDelegate{test_will_present, test_did_receive}; }

// A negative number of seconds gives a moment that has already passed, as the test of missed
// reminders needs.
DateComponents components_in(int seconds_from_now) {
    return local_date_components(static_cast<double>(std::time(nullptr) + seconds_from_now), 252);
}

NotificationRequest immediate(std::string id, std::string title, std::optional<json> user_info = std::nullopt) {
    NotificationRequest request;
    request.identifier = std::move(id);
    request.content.title = std::move(title);
    // The body is built from request.identifier because id has been moved from by now.
    request.content.body = "body of " + request.identifier;
    request.content.default_sound = true;
    request.content.user_info = std::move(user_info);
    return request;
}

// Starts from an immediate request and turns it into a pending one by adding a trigger, which
// fires once. Sound and body stay as immediate() sets them.
NotificationRequest at(std::string id, DateComponents when) {
    NotificationRequest request = immediate(std::move(id), "title");
    request.content.thread_identifier = "lineup-reminders";
    request.trigger = CalendarTrigger{when, false};
    return request;
}

// Polls `done` until it holds or a generous limit passes; returns whether it held.
bool eventually(const std::function<bool()>& done) {
    // The steady clock keeps the limit independent of changes to the system time.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < limit) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // One last check covers a condition that came true during the final sleep, after which the
    // loop no longer runs.
    return done();
}

// The bus lives for a whole suite, the service or daemon and the directory for one test, and the
// centre from one start() to the next reset. Tests write the state file before start(), because
// the centre picks up its permission and pending requests there.
class DbusCenterTest : public ::testing::Test {
  protected:
    // A derived fixture is a suite of its own, so it makes and deletes its own bus through the
    // same static pointer. This works because the suites run one after another.
    static void SetUpTestSuite() { bus_ = new notifytest::PrivateSessionBus(); }
    static void TearDownTestSuite() {
        delete bus_;
        bus_ = nullptr;
    }

    // dunst, seen through a bus monitor; the tests' own service where only it can show something.
    virtual bool uses_fake_service() const { return false; }

    // One of service_ and monitor_ is set afterwards, and notifications() and wait_for_count() use
    // that to choose where to look.
    void SetUp() override {
        if (uses_fake_service()) {
            service_ = std::make_unique<notifytest::NotificationService>();
        } else {
            monitor_ = std::make_unique<notifytest::NotifyMonitor>();
            dunst_ = std::make_unique<notifytest::RealDaemon>(notifytest::RealDaemon::Kind::dunst);
        }
        // Process id and test name keep runs side by side out of each other's directories. What an
        // earlier process with the same id may have left is removed before the directory is made.
        dir_ = fs::temp_directory_path() / ("notify-center-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        state_file_ = dir_ / "state.json";
        std::lock_guard lock(delegate_log.mutex);
        delegate_log.responses.clear();
        delegate_log.presented.clear();
        delegate_log.answer = presentation_banner | presentation_list | presentation_sound;
    }

    void TearDown() override {
        // The centre goes first, while the service it talks to and the directory of its state file
        // still exist.
        center_.reset();
        dunst_.reset();
        monitor_.reset();
        service_.reset();
        fs::remove_all(dir_);
    }

    // What the notification service was sent, oldest first.
    json notifications() { return service_ ? service_->notifications() : monitor_->calls(); }
    json wait_for_count(std::size_t count) {
        return service_ ? service_->wait_for_count(count) : monitor_->wait_for_count(count);
    }

    // The stream is a temporary that is closed at the end of the statement, so the whole document
    // is on disk before a following start() reads it.
    void write_state(const json& document) { std::ofstream(state_file_) << document.dump(); }
    // The default is an explicit empty array; a plain json value would be written as null instead
    // of a list.
    void write_status(AuthorizationStatus status, json pending = json::array()) {
        write_state({{"bundles", {{bundle, {{"authorizationStatus", status}, {"pending", pending}}}}}});
    }
    json read_state() {
        std::ifstream in(state_file_);
        return json::parse(in);
    }

    // The new centre is created before the assignment lets go of the old one. A test that starts
    // again therefore calls center_.reset() first, or two centres would share the bundle's state
    // file for a moment.
    std::shared_ptr<NotificationCenter> start(std::function<bool()> in_front = [] { return false; }) {
        DbusNotificationCenterOptions options;
        options.bundle_identifier = bundle;
        options.app_name = "Korvo Test";
        options.state_file = state_file_;
        // The lambda looks at prompt_answer_ when a prompt comes up, not when the centre starts,
        // so a test can change the answer between two requests to the same centre.
        options.prompt = [this](const std::string&, PermissionDecided decided) {
            ++prompts_;
            if (prompt_answer_ == PromptAnswer::later)
                held_decision_ = std::move(decided);
            else if (prompt_answer_ == PromptAnswer::dismiss)
                decided(std::nullopt);
            else
                decided(prompt_answer_ == PromptAnswer::allow);
        };
        options.app_in_front = std::move(in_front);
        center_ = start_dbus_notification_center(std::move(options));
        return center_;
    }

    // Waits for the centre's reply, which is why the promise may be a local captured by reference.
    // Tests also call it for the wait alone, to be sure that requests made before it have been
    // taken.
    AuthorizationStatus status() {
        std::promise<AuthorizationStatus> answer;
        center_->get_notification_settings(
            [&](const NotificationSettings& s) { answer.set_value(s.authorization_status); });
        return answer.get_future().get();
    }

    bool authorize() {
        auto answer = std::make_shared<std::promise<bool>>();
        center_->request_authorization(
            6, [answer](bool granted, const std::optional<std::string>&) { answer->set_value(granted); });
        return answer->get_future().get();
    }

    // Dismissing hands over nullopt, which is neither yes nor no. With later the callback is kept
    // in held_decision_, and the prompt stays open until the test calls it.
    enum class PromptAnswer { allow, deny, dismiss, later };
    static notifytest::PrivateSessionBus* bus_;
    std::unique_ptr<notifytest::NotificationService> service_;
    std::unique_ptr<notifytest::NotifyMonitor> monitor_;
    std::unique_ptr<notifytest::RealDaemon> dunst_;
    fs::path dir_;
    fs::path state_file_;
    std::shared_ptr<NotificationCenter> center_;
    // Atomic because the prompt may be shown from another thread than the test's. It counts across
    // restarts, since it belongs to the fixture and not to the centre.
    std::atomic<int> prompts_{0};
    PromptAnswer prompt_answer_ = PromptAnswer::allow;
    PermissionDecided held_decision_;
};

notifytest::PrivateSessionBus* DbusCenterTest::bus_ = nullptr;

// The tests' own service: it reports what the client closed, lets a click be made on any id, tells
// every listener about clicks, and takes texts no daemon should have to draw.
class FakeServiceTest : public DbusCenterTest {
  protected:
    // SetUp reads this after the object is fully built, so the override takes effect there; a call
    // from the base constructor would still have got the base version.
    bool uses_fake_service() const override { return true; }
};

TEST_F(DbusCenterTest, ImmediateRequestReachesTheServiceWithItsTextsSoundAndUserInformation) {
    // With permission already in the file, the request goes straight to the service and no prompt
    // is involved.
    write_status(authorization_authorized);
    start();
    center_->add_request(immediate("n-1", "Standup", json{{"href", "/tasks/42"}}));
    json seen = wait_for_count(1);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0]["summary"], "Standup");
    EXPECT_EQ(seen[0]["body"], "body of n-1");
    EXPECT_EQ(seen[0]["app_name"], "Korvo Test");
    EXPECT_EQ(seen[0]["hints"]["sound-name"], "message-new-instant");
    EXPECT_EQ(seen[0]["hints"]["x-request-identifier"], "n-1");
    // The user information is sent as JSON text inside a hint, so it is parsed before comparing;
    // the order of keys or the spacing of the text then does not matter.
    EXPECT_EQ(json::parse(seen[0]["hints"]["x-user-info"].get<std::string>()), (json{{"href", "/tasks/42"}}));
    EXPECT_EQ(seen[0]["actions"][0], "default");
}

TEST_F(DbusCenterTest, PermissionIsAskedOnceKeptPerBundleAndReadBackAfterARestart) {
    start();
    EXPECT_EQ(status(), authorization_not_determined);
    // Taken while undecided: refused, like every request without permission.
    center_->add_request(immediate("before", "before"));
    prompt_answer_ = PromptAnswer::allow;
    EXPECT_TRUE(authorize());
    EXPECT_EQ(prompts_, 1);
    EXPECT_EQ(status(), authorization_authorized);
    // The second request finds a decided status and is answered from it, which the unchanged
    // prompt count below confirms.
    EXPECT_TRUE(authorize());
    EXPECT_EQ(prompts_, 1) << "a decided status shows no prompt";
    center_->add_request(immediate("after", "after"));
    // The request made while undecided was refused outright and not kept for later: once
    // permission is there, "after" is the first and sole notification to arrive.
    json seen = wait_for_count(1);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0]["summary"], "after") << "the request made before permission must not show";

    center_.reset();
    EXPECT_EQ(read_state()["bundles"][bundle]["authorizationStatus"], authorization_authorized);
    start();
    EXPECT_EQ(status(), authorization_authorized);
    // The new centre has the decision from the state file alone, so the count, which carries over
    // from the first centre, must still be 1.
    EXPECT_TRUE(authorize());
    EXPECT_EQ(prompts_, 1);
}

TEST_F(DbusCenterTest, RefusalAndDismissalOfThePrompt) {
    prompt_answer_ = PromptAnswer::dismiss;
    start();
    EXPECT_FALSE(authorize());
    EXPECT_EQ(status(), authorization_not_determined) << "a prompt closed without an answer decides nothing";
    // Because the dismissal left the status undecided, this request is allowed to prompt again.
    // Together with the first that makes the two prompts counted at the end.
    prompt_answer_ = PromptAnswer::deny;
    EXPECT_FALSE(authorize());
    EXPECT_EQ(status(), authorization_denied);
    EXPECT_EQ(prompts_, 2);
}

TEST_F(DbusCenterTest, RequestsMadeWhileThePromptIsUpShareItsAnswer) {
    prompt_answer_ = PromptAnswer::later;
    start();
    auto first = std::make_shared<std::promise<bool>>();
    auto second = std::make_shared<std::promise<bool>>();
    // The second request comes while the first one's prompt is open. It must join that prompt
    // instead of opening another, so one decision fulfils both promises.
    center_->request_authorization(6, [first](bool granted, auto) { first->set_value(granted); });
    center_->request_authorization(6, [second](bool granted, auto) { second->set_value(granted); });
    status();  // both requests have reached the centre
    ASSERT_TRUE(held_decision_);
    EXPECT_EQ(prompts_, 1);
    held_decision_(true);
    // Passing the second answer on would set both promises twice, which throws, and could turn the
    // permission into a refusal. The status read at the end shows that the first answer stands.
    held_decision_(false);  // a second answer from the prompt is ignored
    EXPECT_TRUE(first->get_future().get());
    EXPECT_TRUE(second->get_future().get());
    EXPECT_EQ(status(), authorization_authorized);
}

TEST_F(DbusCenterTest, ProvisionalAndEphemeralPermissionDeliver) {
    // The service is not restarted between the rounds, so its list keeps growing: the first round
    // waits for 1 notification and the second for 2.
    std::size_t posted = 0;
    for (AuthorizationStatus granted : {authorization_provisional, authorization_ephemeral}) {
        write_status(granted);
        start();
        EXPECT_EQ(status(), granted);
        center_->add_request(immediate("s-" + std::to_string(granted), "t"));
        wait_for_count(++posted);
        // The old centre must be gone before the next round writes its own status into the same
        // file.
        center_.reset();
    }
    json seen = wait_for_count(2);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_FALSE(seen[0]["hints"].contains("sound-name")) << "provisional delivery is quiet";
    EXPECT_EQ(seen[1]["hints"]["sound-name"], "message-new-instant");
}

TEST_F(DbusCenterTest, CalendarRequestWaitsForItsSecondThenShowsAndLeavesThePendingSet) {
    write_status(authorization_authorized);
    start();
    // Two seconds leave time to read the pending set while both requests are still in it, yet keep
    // the test short.
    const std::time_t due = std::time(nullptr) + 2;
    const DateComponents when = local_date_components(static_cast<double>(due), 252);
    center_->add_request(at("reminder:soon", when));
    center_->add_request(at("reminder:later", components_in(3600)));
    std::vector<NotificationRequest> pending = center_->pending_requests();
    ASSERT_EQ(pending.size(), 2u);
    EXPECT_EQ(pending[0].trigger->components, when);

    json seen = wait_for_count(1);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0]["hints"]["x-request-identifier"], "reminder:soon");
    EXPECT_EQ(seen[0]["hints"]["x-thread-identifier"], "lineup-reminders");
    // The due moment is in seconds and the arrival in milliseconds, so 1,900,000,000 would be
    // compared as 1,900,000,000,000. Arriving later is allowed, arriving earlier is not.
    EXPECT_GE(seen[0]["received_ms"].get<double>(), static_cast<double>(due) * 1000.0)
        << "shown before the clock reached its second";
    // The request leaves the pending set when it is shown; otherwise it could be shown again at
    // the next start.
    pending = center_->pending_requests();
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending[0].identifier, "reminder:later");
}

TEST_F(DbusCenterTest, PendingRequestsOutliveTheCentreAndThoseThatCameDueMeanwhileShowAtTheNextStart) {
    write_status(authorization_authorized);
    start();
    center_->add_request(at("reminder:next-week", components_in(7 * 24 * 3600)));
    center_.reset();
    // This is read back from the file, so the entry for next week is in the form the centre itself
    // writes and can be put back unchanged.
    json kept = read_state()["bundles"][bundle]["pending"];
    ASSERT_EQ(kept.size(), 1u);

    // One came due while nothing ran; the other is still ahead.
    NotificationRequest missed = at("reminder:missed", components_in(-120));
    missed.content.user_info = json{{"href", "/missed"}};
    json pending = kept;
    // The missed request is written by hand, since no centre was running when it came due. Its
    // title is "missed" and not the "title" that at() gives, so the summary checked below proves
    // that the text came from the file.
    pending.push_back({{"identifier", missed.identifier},
                       {"content",
                        {{"title", "missed"},
                         {"body", ""},
                         {"defaultSound", true},
                         {"threadIdentifier", "lineup-reminders"},
                         {"userInfo", {{"href", "/missed"}}}}},
                       {"trigger",
                        {{"components",
                          {{"year", missed.trigger->components.year},
                           {"month", missed.trigger->components.month},
                           {"day", missed.trigger->components.day},
                           {"hour", missed.trigger->components.hour},
                           {"minute", missed.trigger->components.minute},
                           {"second", missed.trigger->components.second}}},
                         {"repeats", false}}}});
    write_status(authorization_authorized, pending);
    start();
    // Just the overdue request is shown at the start. The one for next week is read from the same
    // list but stays pending.
    json seen = wait_for_count(1);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0]["summary"], "missed");
    std::vector<NotificationRequest> still = center_->pending_requests();
    ASSERT_EQ(still.size(), 1u);
    EXPECT_EQ(still[0].identifier, "reminder:next-week");
}

TEST_F(FakeServiceTest, RemovingPendingRequestsLeavesDeliveredNotificationsAlone) {
    write_status(authorization_authorized);
    start();
    center_->add_request(immediate("delivered", "delivered"));
    center_->add_request(at("reminder:a", components_in(3600)));
    // The immediate request has to be on screen before the removal; otherwise an empty list of
    // closed notifications would prove nothing.
    wait_for_count(1);
    center_->remove_all_pending_requests();
    EXPECT_TRUE(center_->pending_requests().empty());
    EXPECT_TRUE(read_state()["bundles"][bundle]["pending"].empty());
    EXPECT_TRUE(service_->closed_by_client().empty());
}

TEST_F(FakeServiceTest, AClickReachesTheDelegateWithTheUserInformationExactlyAsPosted) {
    write_status(authorization_authorized);
    start();
    center_->set_delegate(test_delegate());
    // The values are ones a careless conversion would change: a number where a link is expected,
    // nested lists, a null, a letter outside ASCII and a control character. The whole must come
    // back equal to what was posted.
    const json info = {{"href", 42}, {"nested", {{"list", {1, "two", nullptr}}}}, {"text", "\xc3\xbc\x01"}};
    center_->add_request(immediate("clicked", "clicked", info));
    json seen = wait_for_count(1);
    ASSERT_EQ(seen.size(), 1u);
    const std::uint32_t id = seen[0]["id"];

    // A forged ActionInvoked from another connection is not the service speaking.
    notifytest::emit_forged_action(id, "default", seen[0]["sender"]);
    // The result is not used. The call is a round trip to the centre, giving it the chance to
    // handle the forged signal before the log is checked.
    center_->pending_requests();
    {
        std::lock_guard lock(delegate_log.mutex);
        EXPECT_TRUE(delegate_log.responses.empty()) << "a signal from another sender was taken as a click";
    }

    service_->invoke_action(id, "default");
    std::unique_lock lock(delegate_log.mutex);
    // The condition is checked before waiting, so a click that arrived before this point is not
    // missed.
    ASSERT_TRUE(
        delegate_log.changed.wait_for(lock, std::chrono::seconds(60), [] { return !delegate_log.responses.empty(); }));
    ASSERT_EQ(delegate_log.responses.size(), 1u);
    const NotificationResponse& response = delegate_log.responses[0];
    EXPECT_EQ(response.notification.request_identifier, "clicked");
    EXPECT_EQ(response.action_identifier, default_action_identifier);
    ASSERT_TRUE(response.notification.user_info);
    EXPECT_EQ(*response.notification.user_info, info);
    // The lock is given up before the polling below, which may take a while and must not hold up a
    // delegate call in the meantime.
    lock.unlock();
    EXPECT_TRUE(eventually([&] { return service_->closed_by_client() == json{id}; })) << "the clicked one stays";
}

// notification-daemon and xfce4-notifyd tell every listener of a click, as this service does: a
// later run knows what an earlier one posted. (dunst tells only the poster: real_daemon_test.)
TEST_F(FakeServiceTest, AClickOnANotificationOfAnEarlierRunReachesTheDelegate) {
    write_status(authorization_authorized);
    start();
    center_->add_request(immediate("earlier", "earlier", json{{"href", "/from-earlier"}}));
    json seen = wait_for_count(1);
    ASSERT_EQ(seen.size(), 1u);
    center_.reset();
    // The user information is kept in the state file with the shown notification. That is how the
    // next centre can hand it to the delegate without having posted the notification itself.
    EXPECT_EQ(read_state()["bundles"][bundle]["shown"]["notifications"][0]["userInfo"],
              (json{{"href", "/from-earlier"}}));

    start();
    // The delegate is installed before the click is made, so that there is someone to receive it.
    center_->set_delegate(test_delegate());
    center_->pending_requests();
    service_->invoke_action(seen[0]["id"], "default");
    std::unique_lock lock(delegate_log.mutex);
    ASSERT_TRUE(
        delegate_log.changed.wait_for(lock, std::chrono::seconds(60), [] { return !delegate_log.responses.empty(); }));
    EXPECT_EQ(delegate_log.responses[0].notification.request_identifier, "earlier");
    EXPECT_EQ(delegate_log.responses[0].notification.user_info, (json{{"href", "/from-earlier"}}));
}

// A notification closed while no centre ran cannot be told from one still on screen until the later
// run takes it over: a service that no longer has it shows it anew, and that bubble goes at once.
TEST_F(FakeServiceTest, ANotificationClosedWhileNoCentreRanIsNotShownAgainNorWaitedOn) {
    write_status(authorization_authorized);
    start();
    center_->add_request(immediate("kept", "kept", json{{"href", "/kept"}}));
    center_->add_request(immediate("closed", "closed", json{{"href", "/closed"}}));
    json seen = wait_for_count(2);
    ASSERT_EQ(seen.size(), 2u);
    center_.reset();
    service_->dismiss(seen[1]["id"]);

    start();
    // Two posts come from the first run and two from the second, which posts its predecessor's
    // notifications once more to take them over.
    seen = wait_for_count(4);
    ASSERT_EQ(seen.size(), 4u) << "each notification of the earlier run is posted again in its place";
    for (const json& again : {seen[2], seen[3]}) {
        EXPECT_TRUE(again["replaces_id"] == seen[0]["id"] || again["replaces_id"] == seen[1]["id"]) << again.dump();
        EXPECT_EQ(again["hints"]["suppress-sound"], true) << "taken over without a sound";
        EXPECT_EQ(again["actions"], (json{"default", "Open"}));
    }
    // The order in which the second run posts the two is not assumed; the replaced id tells which
    // is which. Say the ids were 1 and 2 and the second was dismissed: the post replacing 2 is the
    // one shown anew and must be closed, while the post replacing 1 keeps its id.
    const json& anew = seen[2]["replaces_id"] == seen[1]["id"] ? seen[2] : seen[3];
    const json& kept = seen[2]["replaces_id"] == seen[1]["id"] ? seen[3] : seen[2];
    EXPECT_EQ(kept["id"], seen[0]["id"]);
    json closed;
    ASSERT_TRUE(eventually([&] {
        closed = service_->closed_by_client();
        return closed.size() == 1;
    }));
    EXPECT_EQ(closed[0], anew["id"]) << "the bubble shown anew stays";
    json shown;
    // The file follows the closing with some delay, so it is read repeatedly until a single entry
    // is left. That entry must be the kept one, with its user information intact.
    ASSERT_TRUE(eventually([&] {
        center_->pending_requests();
        shown = read_state()["bundles"][bundle]["shown"]["notifications"];
        return shown.size() == 1;
    })) << shown.dump();
    EXPECT_EQ(shown[0]["id"], seen[0]["id"]);
    EXPECT_EQ(shown[0]["userInfo"], (json{{"href", "/kept"}}));
}

// "Never" written as the largest number a page has: kept pending, never shown, and read back.
TEST_F(DbusCenterTest, AMomentTooFarToCountStaysPendingAndSurvivesARestart) {
    write_status(authorization_authorized);
    start();
    // Divided by 1000 these are still about 1e297 and 1.8e305 seconds, far beyond what an integer
    // type can count. A conversion that overflowed could make them look overdue.
    center_->add_request(at("reminder:never", local_date_components(1e300 / 1000, 252)));
    center_->add_request(at("reminder:max", local_date_components(1.7976931348623157e308 / 1000, 252)));
    center_->add_request(immediate("marker", "marker"));
    wait_for_count(1);
    // The marker shows that the centre has handled the requests. The extra second and a half gives
    // a wrongly computed timer time to fire before the count is checked.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_EQ(notifications().size(), 1u) << "a far moment was taken for now";
    EXPECT_EQ(center_->pending_requests().size(), 2u);
    center_.reset();
    start();
    EXPECT_EQ(center_->pending_requests().size(), 2u) << "the state file with the far moments was not read back";
    EXPECT_EQ(notifications().size(), 1u);
}

TEST_F(DbusCenterTest, TheDelegateDecidesHowToPresentWhileTheAppIsInFront) {
    write_status(authorization_authorized);
    // The app counts as being in front throughout, which is what makes the centre ask the delegate
    // before showing anything.
    start([] { return true; });
    center_->set_delegate(test_delegate());
    {
        std::lock_guard lock(delegate_log.mutex);
        delegate_log.answer = 0;  // not shown at all
    }
    center_->add_request(immediate("hidden", "hidden"));
    // The round trip lets the hidden request be judged while the answer is still 0. Changed too
    // early, the new answer could apply to it as well.
    center_->pending_requests();
    {
        std::lock_guard lock(delegate_log.mutex);
        delegate_log.answer = presentation_banner | presentation_list;  // shown without sound
    }
    center_->add_request(immediate("quiet", "quiet"));
    json seen = wait_for_count(1);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0]["summary"], "quiet");
    // The request itself asks for the default sound, so its absence here comes from the delegate's
    // answer.
    EXPECT_FALSE(seen[0]["hints"].contains("sound-name"));
    EXPECT_EQ(seen[0]["hints"]["suppress-sound"], true);
    std::lock_guard lock(delegate_log.mutex);
    // Two entries show that the delegate was asked about the hidden notification too, and that it
    // was held back by the answer and not lost on the way.
    EXPECT_EQ(delegate_log.presented.size(), 2u);
}

TEST_F(DbusCenterTest, DamagedStateIsTreatedAsEmptyAndRewritten) {
    // The samples are damaged in different places: cut off, binary, a status or identifier of the
    // wrong type, a month of 13, and a list at the top. Several contain a valid status 2, yet the
    // damage makes the whole entry count as empty, so that permission is not taken over.
    const std::vector<std::string> damaged = {
        "{\"bundles\": {\"com.example.notify-test\": {\"authorizationStatus\": 2, \"pending\": [",
        std::string("\x00\xff\xfe garbage", 11),  // binary, from its first byte on
        R"({"bundles": {"com.example.notify-test": {"authorizationStatus": "yes", "pending": []}}})",
        R"({"bundles": {"com.example.notify-test": {"authorizationStatus": 2, "pending": [{"identifier": 1}]}}})",
        R"({"bundles": {"com.example.notify-test": {"authorizationStatus": 2, "pending": [{"identifier": "x",
            "content": {"title": "", "body": "", "defaultSound": true, "threadIdentifier": ""},
            "trigger": {"components": {"year": 2030, "month": 13, "day": 1, "hour": 0, "minute": 0, "second": 0},
                        "repeats": false}}]}}})",
        R"([1, 2, 3])",
    };
    for (const std::string& text : damaged) {
        SCOPED_TRACE(text);
        std::ofstream(state_file_, std::ios::binary) << text;
        start();
        EXPECT_EQ(status(), authorization_not_determined);
        EXPECT_TRUE(center_->pending_requests().empty());
        json rewritten = read_state();
        EXPECT_EQ(rewritten["bundles"][bundle]["authorizationStatus"], authorization_not_determined);
        // The centre is released before the next sample is written, so it cannot overwrite that
        // sample with its own state.
        center_.reset();
    }
}

TEST_F(FakeServiceTest, OddTextsAreDeliveredNotRefused) {
    write_status(authorization_authorized);
    start();
    const std::string megabyte(1 << 20, 'M');
    center_->add_request(immediate("big", megabyte));
    // The length is given explicitly and covers the 11 bytes, among them an escape sequence, a tab
    // and a line break. They are valid UTF-8 and must arrive unchanged.
    center_->add_request(immediate("controls", std::string("a\x01\x1b[31m\t\nb\x7f", 11)));
    // Without the length of 5 the text would end at its zero byte. That byte, 0xFF and the
    // unfinished 0xC3 are replaced one by one, so five bytes arrive as five characters.
    center_->add_request(immediate("nul-and-bad-bytes", std::string("x\0y\xff\xc3", 5)));
    json seen = wait_for_count(3);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0]["summary"].get<std::string>(), megabyte);
    EXPECT_EQ(seen[1]["summary"].get<std::string>(), std::string("a\x01\x1b[31m\t\nb\x7f", 11));
    // The bus carries UTF-8 without NUL: what it cannot carry arrives as U+FFFD.
    EXPECT_EQ(seen[2]["summary"].get<std::string>(), "x\uFFFDy\uFFFD\uFFFD");
}

}  // namespace
