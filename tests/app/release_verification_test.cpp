// Release verification, end to end against the built executable, and its checks against edited records.
#include <gtest/gtest.h>

#include "config/app_config.hpp"
#include "korvo/dispatcher.hpp"
#include "korvo/release_verification.hpp"
#include "process.hpp"

namespace {

using testsupport::run_process;
using testsupport::unset_variable;

// Expected for a missing, empty or different version alike; the end-to-end runs wrap it in a
// prefix and a newline, while the direct calls further down compare it bare.
const std::string versions_reason = "the executable, embedded config and release version disagree";
// Compared as the whole of standard output, newline included, so a new version number has to be
// changed here and in the tables below together.
const std::string success_line = "Korvo 0.2.1: native drag interception is disabled.\n";

// Neither a display nor a session bus: the mode must not need either.
const std::map<std::string, std::string> headless = {
    {"DISPLAY", unset_variable}, {"WAYLAND_DISPLAY", unset_variable}, {"DBUS_SESSION_BUS_ADDRESS", unset_variable}};

struct CommandLineCase {
    std::vector<std::string> args;
    int status;
    std::string out;
    std::string err;
};

// An accepted version gives status 0 and writes to standard output alone; a refused one gives
// status 1 and writes to standard error alone.
TEST(ReleaseVerification, CommandLineTable) {
    const std::vector<CommandLineCase> cases = {
        {{"--verify-release", "0.2.1"}, 0, success_line, ""},
        {{"--verify-release", "0.2.1", "ignored", "--verify-release"}, 0, success_line, ""},
        {{"--verify-release"}, 1, "", "Release verification failed: " + versions_reason + "\n"},
        {{"--verify-release", ""}, 1, "", "Release verification failed: " + versions_reason + "\n"},
        {{"--verify-release", "v0.2.1"}, 1, "", "Release verification failed: " + versions_reason + "\n"},
        {{"--verify-release", "0.2.1 "}, 1, "", "Release verification failed: " + versions_reason + "\n"},
        {{"--verify-release", "0.2"}, 1, "", "Release verification failed: " + versions_reason + "\n"},
        {{"--verify-release", "0.2.1.0"}, 1, "", "Release verification failed: " + versions_reason + "\n"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> argv = {KORVO_EXECUTABLE};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        auto outcome = run_process(argv, headless);
        SCOPED_TRACE(::testing::PrintToString(c.args));
        EXPECT_EQ(outcome.exit_status, c.status);
        EXPECT_EQ(outcome.out, c.out);
        EXPECT_EQ(outcome.err, c.err);
    }
}

// Any other first argument means a normal start: no verification output at all. Without a display the
// normal start cannot open its window, which is all these runs need to show.
TEST(ReleaseVerification, OnlyTheExactFirstArgumentSelectsTheMode) {
    // Each row misses the exact word in first place: joined to its value by an equals sign, in
    // capitals, behind another option, or with a leading space.
    const std::vector<std::vector<std::string>> normal_starts = {
        {"--verify-release=0.2.1"},
        {"--VERIFY-RELEASE", "0.2.1"},
        {"--other", "--verify-release", "0.2.1"},
        {" --verify-release", "0.2.1"},
    };
    for (const auto& args : normal_starts) {
        std::vector<std::string> argv = {KORVO_EXECUTABLE};
        argv.insert(argv.end(), args.begin(), args.end());
        auto outcome = run_process(argv, headless);
        SCOPED_TRACE(::testing::PrintToString(args));
        // Just the absence of the mode's two texts is checked. The exit status and other output of
        // a normal start are left open.
        EXPECT_EQ(outcome.out.find("native drag interception"), std::string::npos);
        EXPECT_EQ(outcome.err.find("Release verification failed"), std::string::npos);
    }
}

// `edit` changes a copy of the built configuration before the check, and an empty `reason` means
// that verification must pass.
struct RecordCase {
    const char* name;
    std::string release_version;
    std::function<void(korvo::config::AppConfig&)> edit;
    std::optional<std::string> reason;
};

TEST(ReleaseVerification, ChecksRunInOrderAndStopAtTheFirstFailure) {
    // The generated configuration is the base of every row, so "as built" proves that it passes
    // untouched and a refusal elsewhere comes from that row's edit or release version.
    auto built = korvo::config::materialise(korvo::access_commands());
    ASSERT_TRUE(built.has_value()) << built.error().text;
    const std::string main_reason = "the main window configuration is missing";
    const std::string drag_reason = "native drag interception is enabled; Finder drops cannot reach the page";
    // Rows with two faults fix the order of the checks: versions, then the main window, then
    // interception. For example, "versions wrong and interception on" compares 0.2.0 with 0.2.1
    // and must report the versions, although interception is enabled too.
    const std::vector<RecordCase> cases = {
        {"as built", "0.2.1", [](auto&) {}, std::nullopt},
        {"no configuration version", "0.2.1", [](auto& c) { c.version.reset(); }, versions_reason},
        {"configuration version differs", "0.2.1", [](auto& c) { c.version = "0.2.2"; }, versions_reason},
        {"only entry labelled Main", "0.2.1", [](auto& c) { c.windows[0].label = "Main"; }, main_reason},
        {"empty window list", "0.2.1", [](auto& c) { c.windows.clear(); }, main_reason},
        {"first main entry decides", "0.2.1",
         [](auto& c) {
             // Copied before the flag is set, so the list becomes an intercepting main entry
             // followed by an unchanged one. The later entry must not excuse the first.
             auto second = c.windows[0];
             c.windows[0].drag_drop_enabled = true;
             c.windows.push_back(second);
         },
         drag_reason},
        {"interception on", "0.2.1", [](auto& c) { c.windows[0].drag_drop_enabled = true; }, drag_reason},
        {"versions wrong and interception on", "0.2.0", [](auto& c) { c.windows[0].drag_drop_enabled = true; },
         versions_reason},
        {"no main window and versions wrong", "", [](auto& c) { c.windows.clear(); }, versions_reason},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy for each row, so that no edit carries over into the next one.
        korvo::config::AppConfig config = built->config;
        c.edit(config);
        auto reason = korvo::release_verification_failure(c.release_version, "0.2.1", config);
        EXPECT_EQ(reason ? std::optional<std::string>(*reason) : std::nullopt, c.reason);
    }
}

// A build whose configuration cannot be materialised ends with 101 and one line, before anything else:
// release verification included.
TEST(ReleaseVerification, BrokenConfigurationExitsWith101) {
    // Each of the two executables runs bare and with --verify-release, and all four runs must end
    // the same way.
    for (const char* executable : {KORVO_BROKEN_ORIGIN_EXECUTABLE, KORVO_BROKEN_VERSION_EXECUTABLE}) {
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{}, std::vector<std::string>{"--verify-release", "0.2.1"}}) {
            std::vector<std::string> argv = {executable};
            argv.insert(argv.end(), args.begin(), args.end());
            auto outcome = run_process(argv, headless);
            SCOPED_TRACE(executable);
            EXPECT_EQ(outcome.exit_status, 101);
            EXPECT_EQ(outcome.out, "");
            // rfind with position 0 matches only at the start, so this tests the prefix and leaves
            // the cause after it open.
            EXPECT_EQ(outcome.err.rfind("failed to create the generated configuration: ", 0), 0u) << outcome.err;
            EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << outcome.err;
        }
    }
}

}  // namespace
