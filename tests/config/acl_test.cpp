// The access-control rule set: how it is resolved from the grants, and which calls it lets through.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/acl.hpp"
#include "config/app_config.hpp"
#include "korvo/dispatcher.hpp"
#include "config/glob.hpp"
#include "shell/bridge.hpp"
#include "shell/core_components.hpp"
#include "webstd/url.hpp"

namespace {

using korvo::config::RuleEntry;

// Serves both as the address pattern given to the rules and as the text expected back in
// remote_text, so it has to stay a bare origin without a trailing slash.
constexpr const char* webapp_origin = "https://korvo.test";
constexpr const char* local_page = "app://localhost/index.html";

// Built on first use and shared by the tests. A helper that returns a value cannot use ASSERT, so
// a failed resolution is thrown, which the test framework reports as a failure of the running
// test.
const korvo::config::RuleSet& rules() {
    static const korvo::config::RuleSet built = [] {
        auto resolved = korvo::config::builtin_rules(webapp_origin, korvo::access_commands());
        if (!resolved) throw std::runtime_error(resolved.error().text);
        return std::move(*resolved);
    }();
    return built;
}

// The tables fill this by position, so a new field belongs at the end with a default, as
// page_origin has; otherwise the existing rows change meaning.
struct Call {
    const char* page_url;
    const char* window;
    const char* webview;
    const char* command;
    // Empty: refused. Otherwise the origin kinds of the entries that admitted the call, in table order.
    std::vector<RuleEntry::Origin> admitted_by;
    // The calling document's own origin; when not given, the one its address names, as for an
    // ordinary document.
    const char* page_origin = nullptr;
};

// Local pages are tested first because their origin text comes from the shell and not from the URL
// parser. An address that does not parse, such as `not an address`, yields "null", the text
// browsers use for an opaque origin.
std::string origin_named_by(const std::string& page_url) {
    if (shell::is_local_page(page_url)) return shell::local_page_origin();
    auto parsed = webstd::parse_url(page_url);
    return parsed ? parsed->origin() : "null";
}

// Only a null page_origin asks for the derived origin. An empty string is passed on as it is,
// which lets a table row test a document that reports an empty origin.
shell::CallOrigin caller(const std::string& page_url, const std::string& window, const std::string& webview,
                         const char* page_origin = nullptr) {
    return {page_url, window, webview, 1, page_origin ? page_origin : origin_named_by(page_url)};
}

// The test framework finds this function by argument-dependent lookup, so it must stay in the
// namespace of Call; without it a failing row would be shown as raw bytes.
void PrintTo(const Call& c, std::ostream* out) {
    *out << c.command << " from " << c.page_url << " in " << c.window << "/" << c.webview;
}

constexpr auto local = RuleEntry::Origin::local;
constexpr auto remote = RuleEntry::Origin::remote;

class AccessCheck : public testing::TestWithParam<Call> {};

// Runs once for each row of the three tables below. The refusal text is the same whether the
// command, the window, the address or the origin was wrong, and it repeats the command as given:
// an empty command leaves two spaces in a row after `Command`.
TEST_P(AccessCheck, AdmitsOrRefusesWithTheNotAllowedText) {
    const Call& c = GetParam();
    const auto checked =
        korvo::config::check_call(rules(), c.command, caller(c.page_url, c.window, c.webview, c.page_origin));
    // A refused row has to end here, because the admitting entries below exist only in a
    // successful result.
    if (c.admitted_by.empty()) {
        ASSERT_FALSE(checked.has_value());
        EXPECT_EQ(checked.error().text, std::string("Command ") + c.command + " not allowed by ACL");
        return;
    }
    ASSERT_TRUE(checked.has_value()) << checked.error().text;
    std::vector<RuleEntry::Origin> kinds;
    // The whole list of kinds is compared, so an entry that admits a call it should not is caught
    // even when another entry rightly admits it.
    for (const RuleEntry* entry : *checked) kinds.push_back(entry->origin);
    EXPECT_EQ(kinds, c.admitted_by);
}

// Address and document origin must both fit: the `about:blank` row that claims the web app's
// origin is refused just like the web app's address with a foreign origin. The row with
// `KORVO.test:443` is admitted because host case does not count and 443 is the default https port,
// while 8443 names another origin. `other-webview` passes because the grants name windows only.
INSTANTIATE_TEST_SUITE_P(
    WebApp, AccessCheck,
    testing::Values(
        // The web app from any page of its origin, with any path, query and fragment.
        Call{"https://korvo.test/", "main", "main", "korvo_notify", {remote}},
        Call{"https://korvo.test", "main", "main", "korvo_schedule_reminders", {remote}},
        Call{"https://korvo.test/app/lineup?week=51&x=%20#today", "main", "main", "korvo_clear_reminders", {remote}},
        Call{"https://korvo.test/deep/er/path/", "main", "main", "korvo_request_notifications", {remote}},
        Call{"https://korvo.test/?", "main", "main", "korvo_notification_status", {remote}},
        Call{"https://korvo.test/#", "main", "main", "korvo_open_notification_settings", {remote}},
        Call{"https://KORVO.test:443/x", "main", "main", "korvo_update_status", {remote}},
        Call{"https://korvo.test/x", "main", "other-webview", "korvo_install_update", {remote}},
        // The shell's own component commands are for local pages only.
        Call{"https://korvo.test/", "main", "main", "plugin:event|listen", {}},
        Call{"https://korvo.test/", "main", "main", "plugin:window|title", {}},
        // Other hosts, other schemes, other ports.
        Call{"https://evil.test/", "main", "main", "korvo_notify", {}},
        Call{"https://korvo.test.evil.test/", "main", "main", "korvo_notify", {}},
        Call{"https://evilkorvo.test/", "main", "main", "korvo_notify", {}},
        Call{"https://sub.korvo.test/", "main", "main", "korvo_notify", {}},
        Call{"http://korvo.test/", "main", "main", "korvo_notify", {}},
        Call{"wss://korvo.test/", "main", "main", "korvo_notify", {}},
        Call{"https://korvo.test:8443/", "main", "main", "korvo_notify", {}},
        Call{"file:///home/user/korvo.test/index.html", "main", "main", "korvo_notify", {}},
        Call{"data:text/html,<p>korvo.test</p>", "main", "main", "korvo_notify", {}},
        Call{"about:blank", "main", "main", "korvo_notify", {}}, Call{"", "main", "main", "korvo_notify", {}},
        Call{"not an address", "main", "main", "korvo_notify", {}},
        // Any other window label: nothing at all.
        Call{"https://korvo.test/", "settings", "settings", "korvo_notify", {}},
        Call{"https://korvo.test/", "Main", "main", "korvo_notify", {}},
        Call{"https://korvo.test/", "main2", "main", "korvo_notify", {}},
        Call{"https://korvo.test/", "", "main", "korvo_notify", {}},
        // Names outside the eight get the not-allowed text, whatever their shape.
        Call{"https://korvo.test/", "main", "main", "korvo_Notify", {}},
        Call{"https://korvo.test/", "main", "main", "korvo_notify ", {}},
        Call{"https://korvo.test/", "main", "main", "", {}},
        Call{"https://korvo.test/", "main", "main", "korvo_delete_everything", {}},
        // Documents whose own origin is not the one their address names: sandboxed (opaque), or an
        // address the engine reports for a document of another origin.
        Call{"https://korvo.test/", "main", "main", "korvo_notify", {}, "null"},
        Call{"https://korvo.test/app", "main", "main", "korvo_update_status", {}, "null"},
        Call{"https://korvo.test/", "main", "main", "korvo_notify", {}, "https://evil.test"},
        Call{"https://korvo.test/", "main", "main", "korvo_notify", {}, ""},
        Call{"about:blank", "main", "main", "korvo_notify", {}, "https://korvo.test"}));

// Expecting exactly {local} also shows that the remote entry of the same command does not join in.
// In the last row the address is local but the origin is the web app's, so neither entry may admit
// it. Command names are compared with case.
INSTANTIATE_TEST_SUITE_P(LocalPages, AccessCheck,
                         testing::Values(Call{local_page, "main", "main", "korvo_notify", {local}},
                                         Call{local_page, "main", "main", "korvo_install_update", {local}},
                                         Call{local_page, "main", "main", "plugin:window|title", {local}},
                                         Call{local_page, "main", "main", "plugin:event|listen", {local}},
                                         Call{local_page, "other", "other", "plugin:window|title", {}},
                                         Call{local_page, "other", "other", "korvo_notify", {}},
                                         Call{local_page, "main", "main", "plugin:window|Title", {}},
                                         Call{local_page, "main", "main", "korvo_Notify", {}},
                                         // A sandboxed local page has no origin of its own either.
                                         Call{local_page, "main", "main", "korvo_notify", {}, "null"},
                                         Call{local_page, "main", "main", "plugin:path|resolve_directory", {}, "null"},
                                         Call{local_page, "main", "main", "korvo_notify", {}, "https://korvo.test"}));

// The updater component's own commands are granted to nobody: updates go through the two
// application commands only.
INSTANTIATE_TEST_SUITE_P(
    UpdaterComponent, AccessCheck,
    testing::Values(Call{local_page, "main", "main", "plugin:updater|check", {}},
                    Call{local_page, "main", "main", "plugin:updater|download", {}},
                    Call{local_page, "main", "main", "plugin:updater|install", {}},
                    Call{local_page, "main", "main", "plugin:updater|download_and_install", {}},
                    Call{"https://korvo.test/", "main", "main", "plugin:updater|check", {}},
                    Call{"https://korvo.test/", "main", "main", "plugin:updater|download_and_install", {}}));

TEST(ResolvedRules, HoldTheEightCommandsForBothOriginsAndCoreDefaultsForLocalPagesOnly) {
    // The exact contents of the table are pinned: the loops check the entries each command must
    // have, and the size check near the end leaves no room for others.
    const auto& table = rules().allowed;
    EXPECT_TRUE(rules().denied.empty());
    EXPECT_TRUE(rules().app_has_own_permissions);

    for (const auto& spec : korvo::page_commands()) {
        const std::string_view command = spec.name;
        const auto found = table.find(command);
        ASSERT_NE(found, table.end()) << command;
        // The count is asserted before indexing. Local comes first and remote second, and this
        // order matters because check_call reports the admitting entries in table order.
        ASSERT_EQ(found->second.size(), 2u) << command;
        const RuleEntry& for_local = found->second[0];
        const RuleEntry& for_remote = found->second[1];
        EXPECT_EQ(for_local.origin, local);
        // A local entry carries no address pattern, while a remote one keeps the pattern's text
        // exactly as the grant wrote it.
        EXPECT_FALSE(for_local.remote.has_value());
        EXPECT_EQ(for_remote.origin, remote);
        EXPECT_EQ(for_remote.remote_text, webapp_origin);
        for (const RuleEntry* entry : {&for_local, &for_remote}) {
            ASSERT_EQ(entry->windows.size(), 1u);
            EXPECT_EQ(entry->windows[0].text(), "main");
            // With no webview pattern the window label alone decides, so any webview inside `main`
            // may call.
            EXPECT_TRUE(entry->webviews.empty());
        }
    }

    const auto core = shell::core_default_command_names();
    // With an empty list the loop below would check nothing and still pass.
    ASSERT_FALSE(core.empty());
    for (const auto& command : core) {
        const auto found = table.find(command);
        ASSERT_NE(found, table.end()) << command;
        // One entry, and a local one: this is what keeps `plugin:window|title` from the web app
        // while the application's own commands have two entries.
        ASSERT_EQ(found->second.size(), 1u) << command;
        EXPECT_EQ(found->second[0].origin, local);
        EXPECT_EQ(found->second[0].windows.at(0).text(), "main");
    }
    // The sum holds only if the two groups share no name and nothing else is in the table, so a
    // command granted by mistake shows up here even though no line names it.
    EXPECT_EQ(table.size(), core.size() + korvo::page_commands().size());
    // Absence from the table is what refuses these commands; denied is empty, so no deny rule is
    // involved.
    for (const auto& command : korvo::config::updater_commands()) EXPECT_EQ(table.count(command), 0u) << command;
}

TEST(Permissions, AreNamedAfterTheirCommandAndListOnlyIt) {
    // Permissions are compared by index, so the order counts too: for each command, allow and then
    // deny, with the commands in the order of access_commands(). Underscores turn into hyphens in
    // the identifier, while the listed command keeps them. A new command needs both rows at its
    // place.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"allow-korvo-notify", "korvo_notify"},
        {"deny-korvo-notify", "korvo_notify"},
        {"allow-korvo-schedule-reminders", "korvo_schedule_reminders"},
        {"deny-korvo-schedule-reminders", "korvo_schedule_reminders"},
        {"allow-korvo-clear-reminders", "korvo_clear_reminders"},
        {"deny-korvo-clear-reminders", "korvo_clear_reminders"},
        {"allow-korvo-request-notifications", "korvo_request_notifications"},
        {"deny-korvo-request-notifications", "korvo_request_notifications"},
        {"allow-korvo-notification-status", "korvo_notification_status"},
        {"deny-korvo-notification-status", "korvo_notification_status"},
        {"allow-korvo-open-notification-settings", "korvo_open_notification_settings"},
        {"deny-korvo-open-notification-settings", "korvo_open_notification_settings"},
        {"allow-korvo-update-status", "korvo_update_status"},
        {"deny-korvo-update-status", "korvo_update_status"},
        {"allow-korvo-install-update", "korvo_install_update"},
        {"deny-korvo-install-update", "korvo_install_update"},
    };
    const auto permissions = korvo::config::app_permissions(korvo::access_commands());
    // Sizes are asserted first because the loop indexes permissions by the length of expected.
    ASSERT_EQ(permissions.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const auto& [identifier, command] = expected[i];
        EXPECT_EQ(permissions[i].identifier, identifier);
        // The prefix tells which list must hold the command. The other list must be empty, so a
        // permission that both allows and denies fails.
        const bool allows = identifier.starts_with("allow-");
        EXPECT_EQ(permissions[i].allow, allows ? std::vector<std::string>{command} : std::vector<std::string>{});
        EXPECT_EQ(permissions[i].deny, allows ? std::vector<std::string>{} : std::vector<std::string>{command});
    }
}

TEST(Permissions, CoreDefaultIsTheUnionOfTheNineComponentSets) {
    const auto catalogue = korvo::config::permission_catalogue(korvo::access_commands());
    const auto set = std::find_if(catalogue.sets.begin(), catalogue.sets.end(),
                                  [](const auto& s) { return s.identifier == "core:default"; });
    // Asserted before the iterator is dereferenced; a missing set would otherwise be undefined
    // behaviour and not a test failure.
    ASSERT_NE(set, catalogue.sets.end());
    const std::vector<std::string> nine = {"core:app:default",  "core:event:default",   "core:image:default",
                                           "core:menu:default", "core:path:default",    "core:resources:default",
                                           "core:tray:default", "core:webview:default", "core:window:default"};
    // Vectors compare element by element, so this pins the order of the nine members as well as
    // their names.
    EXPECT_EQ(set->members, nine);
}

TEST(RuleResolution, FailsOnBadReferencesAndPatterns) {
    const auto catalogue = korvo::config::permission_catalogue(korvo::access_commands());
    // Grants are filled by position: name, window patterns, webview patterns, a flag, remote
    // address patterns, permission names. The flag is true in these rows, which have no address
    // pattern, and false in the grants below that have one. Window and webview globs are both
    // compiled during resolution, so a bad one is reported before any call is checked.
    const struct {
        korvo::config::Grant grant;
        const char* failure;
    } cases[] = {
        {{"g", {"main"}, {}, true, {}, {"allow-korvo-teleport"}},
         "grant `g`: unknown permission `allow-korvo-teleport`"},
        {{"g", {"ma[in"}, {}, true, {}, {"allow-korvo-notify"}},
         "grant `g`: invalid glob pattern `ma[in`: a `[` is never closed"},
        {{"g", {"main"}, {"[z-a]"}, true, {}, {"allow-korvo-notify"}},
         "grant `g`: invalid glob pattern `[z-a]`: reversed range in a set"},
    };
    for (const auto& c : cases) {
        const auto resolved = korvo::config::resolve_rules(catalogue, {c.grant});
        ASSERT_FALSE(resolved.has_value()) << c.failure;
        EXPECT_EQ(resolved.error().text, c.failure);
    }
    // These fail for different reasons: a space in the host, an IPv6 address without its closing
    // bracket, no scheme, and an unclosed group and set in the path. Only the start of the message
    // is compared, so the grant and the pattern must be named but the wording of the reason is
    // free.
    for (const char* pattern : {"https://exa mple.com", "https://[::1", "relative/path", "https://korvo.test/(["}) {
        const auto resolved =
            korvo::config::resolve_rules(catalogue, {{"g", {"main"}, {}, false, {pattern}, {"allow-korvo-notify"}}});
        ASSERT_FALSE(resolved.has_value()) << pattern;
        EXPECT_TRUE(
            resolved.error().text.starts_with(std::string("grant `g`: invalid remote address pattern `") + pattern))
            << resolved.error().text;
    }
}

TEST(RuleResolution, EnabledGrantsLimitTheTable) {
    // The last argument names the grants to use; the others are left out of the table. With
    // `web-app` alone the eight commands remain but lose their local entries, so the same
    // korvo_notify is refused to a local page and admitted to the web app.
    const auto only_webapp = korvo::config::resolve_rules(
        korvo::config::permission_catalogue(korvo::access_commands()),
        korvo::config::builtin_grants(webapp_origin, korvo::access_commands()), {"web-app"});
    ASSERT_TRUE(only_webapp.has_value()) << only_webapp.error().text;
    EXPECT_EQ(only_webapp->allowed.size(), 8u);
    EXPECT_FALSE(korvo::config::check_call(*only_webapp, "korvo_notify", caller(local_page, "main", "main")));
    EXPECT_TRUE(korvo::config::check_call(*only_webapp, "korvo_notify", caller("https://korvo.test/", "main", "main")));
}

TEST(RuleResolution, WebviewPatternsAdmitByWebviewLabelAlone) {
    // The grant has no window pattern, yet `pane-1` is admitted in a window called `any`: a
    // matching webview label is enough. The missing window pattern does not stand for every window
    // either, since `pane-10` is refused even in `main`, `?` taking exactly one character.
    const auto resolved =
        korvo::config::resolve_rules(korvo::config::permission_catalogue(korvo::access_commands()),
                                     {{"g", {}, {"pane-?"}, false, {webapp_origin}, {"allow-korvo-notify"}}});
    ASSERT_TRUE(resolved.has_value()) << resolved.error().text;
    EXPECT_TRUE(korvo::config::check_call(*resolved, "korvo_notify", caller("https://korvo.test/", "any", "pane-1")));
    EXPECT_FALSE(
        korvo::config::check_call(*resolved, "korvo_notify", caller("https://korvo.test/", "main", "pane-10")));
}

TEST(AccessGate, RefusesWithTheTextAndAdmitsWithoutOne) {
    auto resolved = korvo::config::builtin_rules(webapp_origin, korvo::access_commands());
    ASSERT_TRUE(resolved.has_value());
    // The gate is given shared ownership of an immutable rule set. The set is moved into it, so
    // resolved must not be read afterwards.
    const auto gate = korvo::config::access_gate(std::make_shared<const korvo::config::RuleSet>(std::move(*resolved)));
    shell::Invocation call{"korvo_notify", nlohmann::json::object(), caller("https://korvo.test/x", "main", "main")};
    EXPECT_TRUE(gate(call).has_value());
    // Only the command changes, so the different answer comes from the command and not from the
    // caller or the gate.
    call.command = "plugin:window|title";
    const auto refused = gate(call);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().text, "Command plugin:window|title not allowed by ACL");
}

// The gate remembers its decisions; asked again, in any order, it must still answer as the rules do,
// including for calls whose parts would run together into the same text, addresses too long to be
// remembered, and more distinct calls than it keeps.
TEST(AccessGate, RememberedDecisionsMatchTheRules) {
    auto resolved = korvo::config::builtin_rules(webapp_origin, korvo::access_commands());
    ASSERT_TRUE(resolved.has_value());
    // This gate has its own rule set, while the expected answers come from rules(). Both are built
    // from the same origin and commands and must stay so, or the comparison means nothing.
    const auto gate = korvo::config::access_gate(std::make_shared<const korvo::config::RuleSet>(std::move(*resolved)));
    // The first three calls all join to `main` + `x` = `mainx`, yet only the first is made from
    // window `main` and admitted. A memory keyed on the bare joined text would give its answer to
    // the other two. The fourth and sixth calls do the same at the borders between address and
    // window and between command and address.
    std::vector<shell::Invocation> calls = {
        {"korvo_notify", nlohmann::json::object(), caller("https://korvo.test/", "main", "x")},
        {"korvo_notify", nlohmann::json::object(), caller("https://korvo.test/", "mainx", "")},
        {"korvo_notify", nlohmann::json::object(), caller("https://korvo.test/", "", "mainx")},
        {"korvo_notify", nlohmann::json::object(), caller("https://korvo.testmain", "", "")},
        {"korvo_notify", nlohmann::json::object(), caller("http://korvo.test/", "main", "main")},
        {"korvo_notifyhttps://korvo.test/", nlohmann::json::object(), caller("", "main", "main")},
        {"plugin:window|title", nlohmann::json::object(), caller(local_page, "main", "main")},
        // The same address and labels from a document of another origin: decided by its own origin.
        {"korvo_notify", nlohmann::json::object(), caller("https://korvo.test/", "main", "main", "null")},
        {"plugin:window|title", nlohmann::json::object(), caller(local_page, "main", "main", "null")},
        {"plugin:window|title", nlohmann::json::object(), caller("https://korvo.test/", "main", "main")},
        {"korvo_notify", nlohmann::json::object(),
         caller("https://korvo.test/" + std::string(5000, 'a'), "main", "main")},
        {"korvo_notify", nlohmann::json::object(),
         caller("https://other.test/" + std::string(5000, 'a'), "main", "main")},
    };
    // Admitted and refused calls alternate: number 7 comes from `main` and passes, number 8 from
    // `other` and does not. An answer handed to a neighbouring call is therefore wrong and gets
    // noticed.
    for (int i = 0; i < 1100; ++i) {
        calls.push_back({"korvo_notify", nlohmann::json::object(),
                         caller("https://korvo.test/" + std::to_string(i), i % 2 ? "main" : "other", "main")});
    }
    // Forward, backward, forward. The second round starts with the calls asked last, the most
    // recent to be remembered, and works back to the oldest, so both repeated and possibly dropped
    // decisions are asked for again.
    for (int round = 0; round < 3; ++round) {
        for (std::size_t n = 0; n < calls.size(); ++n) {
            const auto& call = calls[round == 1 ? calls.size() - 1 - n : n];
            // The expected answer is worked out afresh from the rules each time, without the gate.
            const bool expected = korvo::config::check_call(rules(), call.command, call.origin).has_value();
            const auto answered = gate(call);
            // Stops at the first wrong answer, since one fault could repeat over thousands of
            // checks. The address is cut to 40 characters to keep the 5000-character ones out of
            // the message.
            ASSERT_EQ(answered.has_value(), expected)
                << call.command << " from " << call.origin.page_url.substr(0, 40) << " in " << call.origin.window_label
                << "/" << call.origin.webview_label << ", round " << round;
            if (!expected) {
                // A remembered refusal must still name the command of the call being answered.
                EXPECT_EQ(answered.error().text, "Command " + call.command + " not allowed by ACL");
            }
        }
    }
}

TEST(Glob, MatchesTheWholeLabel) {
    // `*a*a*a*a` needs four letters `a` and `banana` has three. A `]` directly after `[` or `[!`
    // is a member of the set, and a `-` at either end of a set stands for itself. `?` takes `é`,
    // two bytes in UTF-8, as one character, so matching goes by code point. The last row has no
    // `y` to find, which gives a matcher that retries each split the most work for no result.
    const struct {
        const char* pattern;
        const char* label;
        bool matches;
    } cases[] = {
        {"main", "main", true},
        {"main", "main2", false},
        {"main", "Main", false},
        {"main", "", false},
        {"main", "xmain", false},
        {"", "", true},
        {"", "main", false},
        {"*", "", true},
        {"*", "anything at all", true},
        {"ma*", "main", true},
        {"ma*", "ma", true},
        {"*in", "main", true},
        {"m*n", "main", true},
        {"m*n", "mai", false},
        {"*a*a*", "banana", true},
        {"*a*a*a*a", "banana", false},
        {"a**b", "ab", true},
        {"?", "m", true},
        {"?", "", false},
        {"?", "mm", false},
        {"ma?n", "main", true},
        {"pane-[0-9]", "pane-7", true},
        {"pane-[0-9]", "pane-x", false},
        {"pane-[!0-9]", "pane-x", true},
        {"pane-[^0-9]", "pane-7", false},
        {"[]]", "]", true},
        {"[!]]", "a", true},
        {"[a-cx]", "x", true},
        {"[a-cx]", "d", false},
        {"[*?]", "*", true},
        {"[*?]", "a", false},
        {"[-a]", "-", true},
        {"[a-]", "-", true},
        {"?", "é", true},
        {"caf[é]", "café", true},
        {"*é", "café", true},
        {"*x*y*z*", "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx", false},
    };
    for (const auto& c : cases) {
        const auto glob = korvo::config::Glob::compile(c.pattern);
        ASSERT_TRUE(glob.has_value()) << c.pattern << ": " << glob.error().text;
        EXPECT_EQ(glob->matches(c.label), c.matches) << c.pattern << " ~ " << c.label;
    }
    // `[]` is broken because its `]` counts as the first member and leaves the set open, the same
    // rule that makes `[]]` match `]`.
    for (const char* broken : {"[", "[abc", "ma[in", "[!", "[]", "[z-a]"}) {
        EXPECT_FALSE(korvo::config::Glob::compile(broken).has_value()) << broken;
    }
}

}  // namespace

namespace {

// The configuration carries the rule set built for its own web-app host.
TEST(MaterialisedRules, AdmitTheConfiguredWebAppOnly) {
    // Unlike the tests above, which pass webapp_origin themselves, this takes the rules as the
    // configuration builds them, with the host fixed at build time.
    auto built = korvo::config::materialise(korvo::access_commands());
    ASSERT_TRUE(built.has_value()) << built.error().text;
    ASSERT_NE(built->rules, nullptr);
    const std::string origin = std::string("https://") + KORVO_TEST_WEBAPP_HOST;
    EXPECT_TRUE(
        korvo::config::check_call(*built->rules, "korvo_notify", caller(origin + "/lineup?x#y", "main", "main")));
    EXPECT_FALSE(
        korvo::config::check_call(*built->rules, "korvo_notify", caller("https://korvo.test/", "main", "main")));
    // Local pages keep their commands whichever host is configured.
    EXPECT_TRUE(korvo::config::check_call(*built->rules, "plugin:window|title", caller(local_page, "main", "main")));
}

}  // namespace
