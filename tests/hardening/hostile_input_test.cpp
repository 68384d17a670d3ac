// Hostile input from the page of the real application, run from HardeningPage.app: megabyte texts,
// arguments nested a hundred thousand levels deep, lone surrogates and a list of ten thousand
// reminders. Each call gets its right reply and the application keeps answering.
#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <fstream>
#include <iostream>
#include <iterator>
#include <thread>

#include "hardening_support.hpp"
#include "korvo/notifications/availability.hpp"
#include "korvo/notifications/centre.hpp"
#include "korvo/notifications/delegate.hpp"

namespace {

using hardening::call_js;
using nlohmann::json;

constexpr const char* bundle = "com.example.korvo.hardening";
constexpr const char* replacement = "\xEF\xBF\xBD";  // U+FFFD

std::vector<platform::NotificationRequest> pending() {
    return korvo::notifications::attached_centre()->pending_requests();
}

std::string repeated(const std::string& piece, std::size_t times) {
    std::string out;
    out.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
}

TEST(HostileInput, FromThePage) {
    ASSERT_EQ(korvo::notifications::bundle_identifier(), bundle) << "this test runs from HardeningPage.app";
    notifytest::PrivateSessionBus bus;
    notifytest::NotificationService service;
    hardening::GrantedNotificationState state(bundle);
    apptest::PageServer pages;

    auto outcome = apptest::run_application([&](apptest::Driver& d) {
        ASSERT_TRUE(d.wait_for_page());
        ASSERT_EQ(call_js(d, "korvo_notification_status", "{}"), (json{{"ok", "granted"}}));
        std::size_t posted = 0;

        // A megabyte title and body, with characters of every UTF-8 length: delivered byte for byte.
        {
            const std::size_t times = (1 << 20) / 10 + 1;
            const std::string title = repeated("T\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80", times);
            const std::string body = repeated("b", 1 << 20) + "\xC3\xBC";
            EXPECT_EQ(call_js(d, "korvo_notify",
                              "{reminder: {id: 'mega', title: 'T\\u00e4\\u20ac\\ud83d\\ude00'.repeat(" +
                                  std::to_string(times) + "), body: 'b'.repeat(1 << 20) + '\\u00fc', fireAt: 0}}"),
                      (json{{"ok", nullptr}}));
            json seen = service.wait_for_count(++posted);
            ASSERT_EQ(seen.size(), posted);
            EXPECT_TRUE(seen.back()["summary"] == title) << "the megabyte title changed on its way";
            EXPECT_TRUE(seen.back()["body"] == body) << "the megabyte body changed on its way";
        }

        // A standing set of pending reminders, which refused calls below must leave alone.
        const double now_ms = static_cast<double>(std::time(nullptr)) * 1000.0;
        const std::string future = std::to_string(static_cast<long long>(now_ms + 7'200'000.0));
        ASSERT_EQ(call_js(d, "korvo_schedule_reminders",
                          "{reminders: [{id: 'keep', title: 'Keep', fireAt: " + future + "}]}"),
                  (json{{"ok", nullptr}}));
        ASSERT_EQ(pending().size(), 1u);

        // Nested a hundred thousand levels deep, as arrays and as objects: a failure text, nothing
        // posted or changed. Within the depth the bridge takes, an extra key is ignored as usual.
        // A thousand levels pass the page's JSON writer and meet the bridge's depth limit; a hundred
        // thousand already stop in the page.
        for (const char* depth : {"1000", "100000"}) {
            for (const auto& [command, args] : std::vector<std::pair<std::string, std::string>>{
                     {"korvo_notify", std::string("(() => { let v = 0; for (let i = 0; i < ") + depth +
                                          "; i++) v = [v]; return {reminder: v}; })()"},
                     {"korvo_schedule_reminders", std::string("(() => { let v = {}; for (let i = 0; i < ") + depth +
                                                      "; i++) v = {a: v}; return {reminders: v}; })()"},
                     {"korvo_schedule_reminders", std::string("(() => { let v = []; for (let i = 0; i < ") + depth +
                                                      "; i++) v = [v]; return {reminders: [v]}; })()"},
                 }) {
                json reply = call_js(d, command, args);
                ASSERT_TRUE(reply.contains("err")) << command << ": " << reply.dump().substr(0, 300);
                EXPECT_TRUE(reply["err"].is_string()) << reply.dump().substr(0, 300);
                std::cout << "[figures] " << command << " nested " << depth
                          << " deep: " << reply["err"].get<std::string>().substr(0, 200) << std::endl;
            }
        }
        EXPECT_EQ(call_js(d, "korvo_notify",
                          "(() => { let v = 0; for (let i = 0; i < 100; i++) v = [v];"
                          " return {reminder: {id: 'deep-extra', title: 'Deep', fireAt: 0}, extra: v}; })()"),
                  (json{{"ok", nullptr}}));
        ++posted;
        ASSERT_EQ(pending().size(), 1u);
        EXPECT_EQ(pending()[0].identifier, "reminder:keep");

        // Lone surrogates: refused with a failure text, or delivered with U+FFFD in their place.
        {
            json reply =
                call_js(d, "korvo_notify", "{reminder: {id: 'lone', title: 'x\\ud800y', body: '\\udc00z', fireAt: 0}}");
            ASSERT_TRUE(reply.is_object()) << reply.dump();
            std::cout << "[figures] lone surrogates in korvo_notify: " << reply.dump() << std::endl;
            if (reply.contains("err")) {
                EXPECT_TRUE(reply["err"].is_string()) << reply.dump();
            } else {
                EXPECT_TRUE(reply["ok"].is_null()) << reply.dump();
                json seen = service.wait_for_count(++posted);
                ASSERT_EQ(seen.size(), posted);
                EXPECT_EQ(seen.back()["summary"], std::string("x") + replacement + "y");
                EXPECT_EQ(seen.back()["body"], std::string(replacement) + "z");
            }
            json listed = call_js(d, "korvo_schedule_reminders",
                                  "{reminders: [{id: '\\udbff', title: 'Lone', fireAt: " + future + "}]}");
            if (listed.contains("err")) {
                EXPECT_TRUE(listed["err"].is_string()) << listed.dump();
                EXPECT_EQ(pending().size(), 1u);
            } else {
                EXPECT_TRUE(listed["ok"].is_null()) << listed.dump();
                ASSERT_EQ(pending().size(), 1u);
                EXPECT_EQ(pending()[0].identifier, std::string("reminder:") + replacement);
            }
            // A name with a lone surrogate travels whole, replaced, and is refused by name.
            EXPECT_EQ(hardening::call_named_js(d, "'korvo_notify\\ud800'", "{}"),
                      (json{{"err", std::string("Command korvo_notify") + replacement + " not allowed by ACL"}}));
        }

        // Ten thousand reminders, every third in the past: the first 60 future ones are pending, in
        // order and whole, and the centre's file holds the same 60.
        {
            const std::string list_js =
                "(() => { const now = Date.now(), list = [];"
                " for (let i = 0; i < 10000; i++) list.push({id: 'r' + i, title: 'Title ' + i, body: 'Body ' + i,"
                " fireAt: i % 3 === 0 ? now - 1000 - i : now + 3600000 + i * 1000, href: i % 2 ? '/r/' + i : null});"
                " return {reminders: list}; })()";
            const auto started = std::chrono::steady_clock::now();
            EXPECT_EQ(call_js(d, "korvo_schedule_reminders", list_js), (json{{"ok", nullptr}}));
            std::cout << "[figures] 10000 reminders scheduled and answered in "
                      << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                               started)
                             .count()
                      << " ms (page round trip included)" << std::endl;
            std::vector<int> expected;
            for (int i = 0; expected.size() < 60; ++i) {
                if (i % 3 != 0) expected.push_back(i);
            }
            const auto now_pending = pending();
            ASSERT_EQ(now_pending.size(), 60u);
            for (std::size_t k = 0; k < expected.size(); ++k) {
                const int i = expected[k];
                const auto& request = now_pending[k];
                EXPECT_EQ(request.identifier, "reminder:r" + std::to_string(i));
                EXPECT_EQ(request.content.title, "Title " + std::to_string(i));
                EXPECT_EQ(request.content.body, "Body " + std::to_string(i));
                EXPECT_EQ(request.content.thread_identifier, "lineup-reminders");
                if (i % 2) {
                    ASSERT_TRUE(request.content.user_info.has_value()) << i;
                    EXPECT_EQ(*request.content.user_info, (json{{"href", "/r/" + std::to_string(i)}}));
                } else {
                    EXPECT_FALSE(request.content.user_info.has_value()) << i;
                }
                EXPECT_TRUE(request.trigger.has_value()) << i;
            }
            // The centre writes its file after the work queued with it; wait for that write.
            const std::string file = std::string(std::getenv("XDG_STATE_HOME")) + "/notification-center/state.json";
            json saved;
            for (int attempt = 0; attempt < 100; ++attempt) {
                std::ifstream in(file);
                saved = json::parse(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()),
                                    nullptr, false);
                if (saved.is_object() && saved["bundles"][bundle]["pending"].size() == 60) break;
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            ASSERT_TRUE(saved.is_object());
            const json& kept = saved["bundles"][bundle]["pending"];
            ASSERT_EQ(kept.size(), 60u);
            EXPECT_EQ(kept.front()["identifier"], "reminder:r1");
            EXPECT_EQ(kept.back()["identifier"], "reminder:r" + std::to_string(expected.back()));
        }

        // Nothing posted that should not have been, and the application still answers.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_EQ(service.notifications().size(), posted);
        EXPECT_EQ(call_js(d, "korvo_notification_status", "{}"), (json{{"ok", "granted"}}));
    });
    EXPECT_EQ(outcome.status, 0);
}

}  // namespace
