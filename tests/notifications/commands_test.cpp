// The six notification commands and the delegate over the in-process centre. The binary runs twice:
// from the build folder (OutsideBundle.*) and from a bundle directory made for it (everything else).
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <spdlog/sinks/ringbuffer_sink.h>

#include <cmath>
#include <ctime>
#include <future>
#include <thread>

#include "common/async_runtime.hpp"
#include "common/log.hpp"
#include "in_process_notification_center.hpp"
#include "korvo/launch_url.hpp"
#include "korvo/main_window.hpp"
#include "korvo/notifications/availability.hpp"
#include "korvo/notifications/commands.hpp"
#include "korvo/notifications/content.hpp"
#include "korvo/notifications/delegate.hpp"
#include "korvo/notifications/permission.hpp"
#include "shell/app.hpp"

namespace {

using namespace korvo::notifications;
using platform::InProcessNotificationCenter;
using Answer = InProcessNotificationCenter::Answer;
using nlohmann::json;

// The outside-a-bundle test compares this with the error text of the six commands character by
// character, so a change of wording in the commands has to be made here as well.
constexpr const char* unavailable = "Notifications need Korvo to be running as an installed app.";

// Both parameters are taken by value because the coroutine outlives the call that starts it: the
// task and a share of the promise live in its frame until the reply is set. References would
// dangle as soon as the caller went on.
template <class T>
asio::awaitable<void> settle(asio::awaitable<T> task, std::shared_ptr<std::promise<T>> promise) {
    promise->set_value(co_await std::move(task));
}

// Runs a command's task on the async runtime and waits for its reply (a hung task fails the test).
template <class T>
T reply_of(asio::awaitable<T> task) {
    // The promise is shared between this function and the coroutine, so neither side depends on
    // the other finishing first.
    auto promise = std::make_shared<std::promise<T>>();
    std::future<T> reply = promise->get_future();
    common::async::spawn(settle(std::move(task), promise));
    if (reply.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        ADD_FAILURE() << "the command never replied";
        // There is no T to hand back at this point, and get() below would block for good on a
        // reply that does not come, so the run ends here after the failure is recorded.
        std::abort();
    }
    return reply.get();
}

// The platform's running bundle, the centre handed to attach (see fresh_center), and the system opener:
// what the application's command host gives the commands.
const Host host{platform::running_bundle, [](std::string_view) { return attached_centre(); }, korvo::launch_url};

// Title and body are built from the id, so reminder("42", 1.0) carries "title 42" and "body 42".
// The moment fire_at is in milliseconds since the epoch. Without an href the reminder has no link,
// which is not the same as an empty one.
Reminder reminder(const std::string& id, double fire_at, std::optional<std::string> href = std::nullopt) {
    return Reminder{id, "title " + id, "body " + id, fire_at, std::move(href)};
}

// A real application handle, as the set-up hook gets it (the loop is not run).
std::optional<shell::App> test_app() {
    // A function-local static makes the GTK initialisation run once per process. gtk_init_check
    // returns false without a display instead of ending the program, so callers can skip or report
    // it.
    static const bool display = gtk_init_check(nullptr, nullptr);
    if (!display) return std::nullopt;
    // The application is built on the first call and reused by later ones. A failed build is
    // remembered too, as nullopt, and callers then see the same result as without a display.
    static std::optional<shell::App> app = [] {
        shell::Context context;
        context.info = {"Notify Test", "0.0.1", "", "", "org.example.notifytest"};
        common::result<shell::App> built = shell::Builder().build(std::move(context));
        return built ? std::optional<shell::App>(*built) : std::nullopt;
    }();
    return app;
}

// A new centre handed to attach, as the set-up hook hands the desktop's.
std::shared_ptr<InProcessNotificationCenter> fresh_center() {
    // A new object per call starts the recorded requests, removals and prompts from nothing, so
    // the counts a test checks are its own.
    auto center = std::make_shared<InProcessNotificationCenter>();
    std::optional<shell::App> app = test_app();
    if (!app) {
        ADD_FAILURE() << "no display";
        return center;
    }
    // The lambda in host calls attached_centre() anew when a command asks for the centre, so
    // attaching here redirects later commands to this centre without rebuilding host. Inside a
    // bundle the previous test's centre is replaced.
    attach(*app, center, korvo::show_main_window);
    return center;
}

// ---- outside a bundle -------------------------------------------------------------------------

TEST(OutsideBundle, EverySixCommandFailsAndTheCentreIsNotTouched) {
    // The remaining checks mean something only without a bundle identifier. Started from a bundle,
    // the commands would succeed and the failures would point at the wrong cause.
    ASSERT_FALSE(bundle_identifier()) << "this run must start from the build folder";
    auto center = fresh_center();
    // The moment 1e15 ms is 1e12 seconds, more than 31,000 years ahead. These reminders would pass
    // the filter for future moments, so the expected error can come only from the lack of a
    // bundle.
    const std::vector<common::result<void>> sync = {notify(host, reminder("a", 1e15)),
                                                    schedule_reminders(host, {reminder("b", 1e15)}),
                                                    clear_reminders(host), open_notification_settings(host)};
    for (const auto& outcome : sync) {
        ASSERT_FALSE(outcome);
        EXPECT_EQ(outcome.error().text, unavailable);
    }
    // These two commands are coroutines, so their replies are fetched through the runtime before
    // the loop compares them.
    for (auto outcome : {reply_of(request_notifications(host)), reply_of(notification_status(host))}) {
        ASSERT_FALSE(outcome);
        EXPECT_EQ(outcome.error().text, unavailable);
    }
    EXPECT_TRUE(center->added_requests().empty());
    EXPECT_EQ(center->pending_removals(), 0);
    EXPECT_EQ(center->prompts_shown(), 0);
}

TEST(OutsideBundle, AttachKeepsTheAppWritesTheInformationRecordAndInstallsNoDelegate) {
    std::optional<shell::App> app = test_app();
    if (!app) GTEST_SKIP() << "no display";
    // This already calls attach once, before the sink below is installed. The record of that first
    // attach is therefore not captured, and the single record expected further down belongs to the
    // second attach.
    auto center = fresh_center();
    auto sink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(16);
    // The logger is shared by the whole process. The extra sink is added last and removed with
    // pop_back right after the attach, so nothing else may add a sink in between.
    common::log::logger()->sinks().push_back(sink);
    // An info record is dropped by a logger set to a higher level, and the ring buffer would then
    // stay empty.
    common::log::logger()->set_level(spdlog::level::info);
    attach(*app, center, korvo::show_main_window);
    common::log::logger()->sinks().pop_back();
    // The local pointer keeps the sink and its records alive after the logger has let go of it.
    std::vector<std::string> records = sink->last_formatted();
    ASSERT_EQ(records.size(), 1u);
    // A part of the record is searched for rather than the whole compared, since a formatted
    // record can carry more, such as its time.
    EXPECT_NE(records[0].find("[info] not running from an app bundle: notifications are unavailable"),
              std::string::npos)
        << records[0];
    EXPECT_FALSE(center->delegate());
    EXPECT_NE(attached_app(), nullptr);
    EXPECT_FALSE(attached_centre()) << "outside a bundle no centre is kept for the commands";
}

// ---- the availability rules ---------------------------------------------------------------------

// Whether the path is a bundle at all is the platform's rule (tests/platform); here, the identifier's.
TEST(Availability, IdentifierRules) {
    struct Case {
        std::optional<std::string> identifier;
        std::optional<std::string> expected;
    };
    // An empty identifier counts as none, exactly like a missing one. The path is the same in the
    // three rows, so the identifier alone decides the result.
    const Case cases[] = {
        {"com.vantrelosium.korvo.mac", "com.vantrelosium.korvo.mac"},
        {"", std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(bundle_identifier_of(platform::Bundle{"/Applications/Korvo.app", c.identifier}), c.expected)
            << c.identifier.value_or("(none)");
    }
}

// ---- inside the bundle --------------------------------------------------------------------------

TEST(InsideBundle, TheRunningBundleIsRecognised) { EXPECT_EQ(bundle_identifier(), "com.example.korvo.notifytest"); }

// Of the values listed, 1 means denied and 2 to 4 granted. Both 0 and the values outside the known
// range, here 5 and -1, fall back to "default", so an unknown status is not taken for a
// permission.
TEST(Permission, StatusTextsFollowTheTable) {
    const std::pair<platform::AuthorizationStatus, const char*> table[] = {
        {0, "default"}, {1, "denied"}, {2, "granted"}, {3, "granted"}, {4, "granted"}, {5, "default"}, {-1, "default"}};
    for (auto [status, text] : table) EXPECT_EQ(permission_status_text(status), text) << status;
}

TEST(Permission, StatusReadsEachValueThroughTheCentre) {
    auto center = fresh_center();
    // The value 9 stands for a status outside the known range. The expected text comes from
    // permission_status_text, whose own results are pinned by the table test above, so this loop
    // checks just the way through the centre.
    for (platform::AuthorizationStatus status : {0, 1, 2, 3, 4, 9}) {
        center->set_authorization_status(status);
        common::result<std::string> reply = reply_of(notification_status(host));
        ASSERT_TRUE(reply);
        EXPECT_EQ(*reply, permission_status_text(status));
    }
    EXPECT_EQ(center->prompts_shown(), 0) << "reading the status never prompts";
}

TEST(Permission, RequestPromptsOnlyWhileUndecidedAndRepliesTheStatusReadAfterwards) {
    auto center = fresh_center();
    center->set_user_choice(false);
    EXPECT_EQ(*reply_of(request_notifications(host)), "denied");
    EXPECT_EQ(center->prompts_shown(), 1);
    EXPECT_EQ(center->last_authorization_options(), 6u);
    // The refusal above has decided the status, so the second request reads it back without a
    // prompt and the count stays at 1.
    EXPECT_EQ(*reply_of(request_notifications(host)), "denied");
    EXPECT_EQ(center->prompts_shown(), 1);

    // A new centre is undecided again; the refusal recorded in the old one would otherwise keep
    // the second choice from being asked for.
    center = fresh_center();
    center->set_user_choice(true);
    EXPECT_EQ(*reply_of(request_notifications(host)), "granted");
}

// The reply is taken from the settings read that follows the authorization request, not from the
// authorization answer. That is why a released authorization still gives "granted", while a
// released settings read gives the error. Answers given twice or from another thread must not
// change the outcome.
TEST(Permission, ScriptedCompletions) {
    struct Case {
        Answer authorization;
        Answer settings;
        common::result<std::string> expected;
    };
    const Case cases[] = {
        {Answer::answer, Answer::answer, std::string("granted")},
        {Answer::never_answer_and_release, Answer::answer, std::string("granted")},
        {Answer::answer_twice, Answer::answer_twice, std::string("granted")},
        {Answer::answer_from_other_thread, Answer::answer_from_other_thread, std::string("granted")},
        {Answer::answer, Answer::never_answer_and_release, common::fail("macOS did not answer about notifications.")},
        {Answer::never_answer_and_release, Answer::never_answer_and_release,
         common::fail("macOS did not answer about notifications.")},
    };
    for (const Case& c : cases) {
        // Each row needs an undecided centre: the permission granted in one row would let the next
        // row pass without a prompt.
        auto center = fresh_center();
        center->script_authorization(c.authorization);
        center->script_settings(c.settings);
        common::result<std::string> reply = reply_of(request_notifications(host));
        // Success or failure is compared first and stops the test on a mismatch, because the lines
        // below read the value or the error of both sides.
        ASSERT_EQ(reply.has_value(), c.expected.has_value());
        if (reply)
            EXPECT_EQ(*reply, *c.expected);
        else
            EXPECT_EQ(reply.error().text, c.expected.error().text);
    }
}

TEST(Permission, AWaitEndsOnlyWhenTheHeldCompletionIsAnsweredOrReleased) {
    auto center = fresh_center();
    center->set_authorization_status(2);
    center->script_settings(Answer::hold);
    // Despite their names, both of these waits end through answer_held() below. The case of a
    // completion dropped without an answer is covered by the third promise, dropped.
    auto answered = std::make_shared<std::promise<common::result<std::string>>>();
    auto released = std::make_shared<std::promise<common::result<std::string>>>();
    auto answered_reply = answered->get_future();
    auto released_reply = released->get_future();
    common::async::spawn(settle(notification_status(host), answered));
    common::async::spawn(settle(notification_status(host), released));
    while (center->held_count() < 2) std::this_thread::yield();
    // Both tasks wait for their completions and hold no worker: a third command still gets through on
    // the two-thread runtime.
    center->script_settings(Answer::answer);
    // This reply arrives while two tasks are still waiting, which a blocking wait on the two
    // workers would have prevented.
    EXPECT_EQ(*reply_of(notification_status(host)), "granted");
    // A wait of zero milliseconds only looks at the state. Both must still be open although a
    // later command has finished, so an answer to one request does not end another's wait.
    EXPECT_EQ(answered_reply.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    EXPECT_EQ(released_reply.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);

    center->answer_held();
    EXPECT_EQ(*answered_reply.get(), "granted");
    EXPECT_EQ(*released_reply.get(), "granted");

    auto dropped = std::make_shared<std::promise<common::result<std::string>>>();
    auto dropped_reply = dropped->get_future();
    // The script was set back to answering above, so it has to hold again for this task to stay
    // waiting.
    center->script_settings(Answer::hold);
    common::async::spawn(settle(notification_status(host), dropped));
    while (center->held_count() < 1) std::this_thread::yield();
    // The held completion is destroyed without being called. The waiting task notices this and
    // replies with the error text instead of hanging.
    center->release_held();
    common::result<std::string> reply = dropped_reply.get();
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error().text, "macOS did not answer about notifications.");
}

// The hand-off holds one value: the first send succeeds even before anyone waits, the second is
// refused, and destroying the sender gives the waiter an empty result. A completion called twice
// or not at all thus still ends in one reply.
TEST(HandOff, OneValueLateAndSecondAnswersDroppedReleaseEndsTheWait) {
    auto executor = common::async::context().get_executor();
    {
        auto [sender, waiter] = HandOff<int>::make(executor);
        EXPECT_TRUE(sender->send(1));
        EXPECT_FALSE(sender->send(2)) << "a second answer must not block or replace the first";
        EXPECT_EQ(reply_of(waiter.wait()), std::optional<int>(1));
    }
    {
        auto [sender, waiter] = HandOff<int>::make(executor);
        sender.reset();
        EXPECT_EQ(reply_of(waiter.wait()), std::nullopt);
    }
    {
        // The pair is kept whole here rather than unpacked, so that its waiter can be moved out
        // and destroyed alone while the sender lives on.
        auto hand_off = HandOff<int>::make(executor);
        auto sender = hand_off.first;
        { auto gone = std::move(hand_off.second); }
        EXPECT_TRUE(sender->send(3)) << "an answer after the waiter has gone goes nowhere, quietly";
    }
}

// ---- posting ------------------------------------------------------------------------------------

TEST(Posting, NotifyPostsAnImmediateRequestUnderTheReminderId) {
    // The three moments used below, 1.0, -5 and 0, lie at or before the start of 1970 or just
    // after it. They are accepted because notify posts at once and does not look at fire_at.
    auto center = fresh_center();
    ASSERT_TRUE(notify(host, reminder("42", 1.0, "/tasks/42")));
    ASSERT_TRUE(notify(host, Reminder{"plain", "t", "", -5, std::nullopt}));
    ASSERT_TRUE(notify(host, Reminder{"empty-link", "t", "b", 0, std::string()}));
    std::vector<platform::NotificationRequest> added = center->added_requests();
    ASSERT_EQ(added.size(), 3u);
    EXPECT_EQ(added[0].identifier, "42");
    EXPECT_FALSE(added[0].trigger);
    EXPECT_EQ(added[0].content.title, "title 42");
    EXPECT_EQ(added[0].content.body, "body 42");
    EXPECT_TRUE(added[0].content.default_sound);
    EXPECT_EQ(added[0].content.thread_identifier, "");
    // The link travels in the user information under "href". A missing link leaves the information
    // out altogether, while an empty one is kept as an empty text, as the third request shows.
    EXPECT_EQ(added[0].content.user_info, json({{"href", "/tasks/42"}}));
    EXPECT_FALSE(added[1].content.user_info);
    EXPECT_EQ(added[2].content.user_info, json({{"href", ""}}));
    EXPECT_EQ(center->pending_removals(), 0) << "posting leaves pending reminders alone";
}

TEST(Posting, ScheduleKeepsTheFirstSixtyFutureRemindersInListOrder) {
    auto center = fresh_center();
    // This earlier pending request has to disappear: a schedule replaces the pending set instead
    // of adding to it.
    center->add_request(platform::NotificationRequest{"reminder:old", {}, platform::CalendarTrigger{}});
    const double future = (static_cast<double>(std::time(nullptr)) + 3600) * 1000.0;
    std::vector<Reminder> list;
    // The list holds 61 future reminders, 7 past ones mixed in after every tenth, and one that is
    // not a number. Filtering before cutting leaves f0 to f59. If the limit were applied first,
    // the past ones would use up places and fewer than 60 would remain.
    for (int i = 0; i < 61; ++i) {
        list.push_back(reminder(std::string("f").append(std::to_string(i)), future + i));
        if (i % 10 == 0) list.push_back(reminder(std::string("past").append(std::to_string(i)), 1000.0 * i));
    }
    list.push_back(reminder("nan", std::nan("")));
    ASSERT_TRUE(schedule_reminders(host, list));
    std::vector<platform::NotificationRequest> pending = center->pending_requests();
    ASSERT_EQ(pending.size(), 60u);
    for (int i = 0; i < 60; ++i) {
        EXPECT_EQ(pending[i].identifier, "reminder:f" + std::to_string(i));
        EXPECT_EQ(pending[i].content.thread_identifier, "lineup-reminders");
    }
    EXPECT_EQ(center->pending_removals(), 1);
}

TEST(Posting, ScheduledRequestCarriesTheLocalSecondOfFireAt) {
    const double whole = 1'900'000'000.0;  // 2030-03-17 17:46:40 UTC
    // The moment is 1,900,000,000.5 seconds, and the half second is dropped, so the components
    // equal those of the whole second. Computing the expected components with the same platform
    // function keeps the test independent of the time zone.
    platform::NotificationRequest request = scheduled_request(reminder("x", whole * 1000.0 + 500.0, "tasks/1"));
    EXPECT_EQ(request.identifier, "reminder:x");
    ASSERT_TRUE(request.trigger);
    EXPECT_FALSE(request.trigger->repeats);
    EXPECT_EQ(request.trigger->components, platform::local_date_components(whole, 252));
    EXPECT_EQ(request.content.user_info, json({{"href", "tasks/1"}}));
    EXPECT_TRUE(request.content.default_sound);
}

TEST(Posting, OnlyRemindersStrictlyLaterThanNowAreKept) {
    // Halves are exact in a double of this size, so now - 0.5 and now + 0.5 are true neighbours
    // and not rounded back to now. The comparison is strict, and a value that is not a number
    // fails it too.
    const double now = 1'700'000'000'123.5;
    std::vector<Reminder> list = {reminder("equal", now), reminder("earlier", now - 0.5), reminder("later", now + 0.5),
                                  reminder("nan", std::nan(""))};
    // The result points into the list, which must therefore outlive it and stay unchanged while
    // the pointers are used.
    std::vector<const Reminder*> kept = future_reminders(list, now);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0]->id, "later");
}

TEST(Posting, EmptyOrPastListsAndClearEmptyThePendingSetAndDeliveredStay) {
    // Three ways to end with nothing pending: an empty list, a list whose one moment is 5 ms after
    // the epoch and so filtered out, and the clear command. The earlier reminders must go in the
    // filtered case as well.
    for (const auto& command : std::vector<std::function<common::result<void>()>>{
             [] { return schedule_reminders(host, {}); }, [] { return schedule_reminders(host, {reminder("p", 5)}); },
             [] { return clear_reminders(host); }}) {
        auto center = fresh_center();
        ASSERT_TRUE(notify(host, reminder("shown", 1)));
        ASSERT_TRUE(schedule_reminders(host, {reminder("f", 1e15)}));
        ASSERT_EQ(center->pending_requests().size(), 1u);
        ASSERT_TRUE(command());
        EXPECT_TRUE(center->pending_requests().empty());
        EXPECT_EQ(center->delivered().size(), 1u);
    }
}

// ---- the delegate -------------------------------------------------------------------------------

TEST(Delegate, AttachMakesTheCentreTheCommandsOneAndInstallsTheDelegateThatPresentsWith26) {
    std::optional<shell::App> app = test_app();
    // The skip has to come before fresh_center(), which records a failure when there is no
    // display.
    if (!app) GTEST_SKIP() << "no display";
    auto center = fresh_center();
    EXPECT_EQ(attached_centre(), center);
    std::optional<platform::NotificationDelegate> installed = center->delegate();
    ASSERT_TRUE(installed);
    ASSERT_TRUE(installed->will_present);
    ASSERT_TRUE(installed->did_receive);

    // It starts at 0 so that a completion which is not called shows up as a wrong value.
    std::uint64_t options = 0;
    installed->will_present({"id", "t", "b", std::nullopt}, [&](std::uint64_t o) { options = o; });
    EXPECT_EQ(options, 26u);

    // From a thread of the centre, the window work is queued to the main thread (whose loop this test
    // does not run) and the completion is called at once.
    // The main thread owns the main context here as the running loop would; otherwise GLib would run
    // the queued work on the calling thread.
    ASSERT_TRUE(g_main_context_acquire(nullptr));
    std::atomic<bool> completed = false;
    // The thread is joined in the same statement, so the local variables it captures by reference
    // are still alive when it uses them.
    std::thread([&] {
        installed->did_receive({{"id", "t", "b", json{{"href", "/x"}}}, "default"}, [&] { completed = true; });
    }).join();
    g_main_context_release(nullptr);
    EXPECT_TRUE(completed);
}

// An empty href is still a link here, and it is click_destination that later turns it into no
// destination. A number, a null, another key or no user information at all gives no link.
TEST(Delegate, TheLinkIsTheHrefTextOnly) {
    using platform::DeliveredNotification;
    EXPECT_EQ(notification_link(DeliveredNotification{"i", "", "", json{{"href", "/a"}}}), "/a");
    EXPECT_EQ(notification_link(DeliveredNotification{"i", "", "", json{{"href", ""}}}), "");
    EXPECT_EQ(notification_link(DeliveredNotification{"i", "", "", json{{"href", 42}}}), std::nullopt);
    EXPECT_EQ(notification_link(DeliveredNotification{"i", "", "", json{{"href", nullptr}}}), std::nullopt);
    EXPECT_EQ(notification_link(DeliveredNotification{"i", "", "", json{{"other", "/a"}}}), std::nullopt);
    EXPECT_EQ(notification_link(DeliveredNotification{"i", "", "", std::nullopt}), std::nullopt);
}

TEST(Delegate, ClickDestinationKeepsSchemeAndHostAndNeedsAnotherPath) {
    const std::string today = "https://app.example:8443/today?week=1#top";
    struct Case {
        const char* link;
        std::optional<std::string> expected;
    };
    // Links are resolved against today's address, so "tasks/42" replaces the last segment "today"
    // and gives /tasks/42. "?week=2" stays on /today and yields nothing, as do the empty link and
    // "#later". The port may differ, as 9000 shows, but another scheme or host is refused.
    const Case cases[] = {
        {"/tasks/42", "https://app.example:8443/tasks/42"},
        {"tasks/42", "https://app.example:8443/tasks/42"},
        {"/tasks/42?x=1#y", "https://app.example:8443/tasks/42?x=1#y"},
        {"https://app.example:9000/tasks/42", "https://app.example:9000/tasks/42"},
        {"?week=2", std::nullopt},
        {"#later", std::nullopt},
        {"", std::nullopt},
        {"/today", std::nullopt},
        {"https://other.example/tasks/42", std::nullopt},
        {"http://app.example:8443/tasks/42", std::nullopt},
        {"javascript:alert(1)", std::nullopt},
        {"file:///etc/passwd", std::nullopt},
        {"https://[::1", std::nullopt},
    };
    for (const Case& c : cases) {
        std::optional<webstd::Url> destination = click_destination(today, c.link);
        EXPECT_EQ(destination ? std::optional<std::string>(destination->href()) : std::nullopt, c.expected) << c.link;
    }
    // Without a readable current address there is no scheme or host to compare with, so even a
    // good link leads nowhere.
    EXPECT_FALSE(click_destination("not a url", "/tasks/42"));
}

}  // namespace
