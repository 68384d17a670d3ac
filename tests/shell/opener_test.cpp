// Starting a program and leaving it to run, as the system opener is started: a program that cannot be
// started fails at once with the system's text; one that ends badly later is logged with how it ended.
#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "temp_dir.hpp"
#include "common/log.hpp"
#include "detached_open.hpp"

namespace {

namespace fs = std::filesystem;

using testsupport::TempDir;

fs::path program(const TempDir& dir, const std::string& name, const std::string& body) {
    fs::path path = dir.path() / name;
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(path, fs::perms(0755));
    return path;
}

TEST(DetachedOpen, HowTheProgramEndedIsLoggedWithTheArgument) {
    TempDir dir(fs::temp_directory_path(), "shell-opener.");
    auto sink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(16);
    sink->set_pattern("%l|%v");
    common::log::logger()->sinks().push_back(sink);
    const std::string logged_start = "warning|the opener could not open https://example.com/ (";
    struct Case {
        std::string name;
        std::string body;
        std::string logged;  // empty: nothing
    };
    // The one that succeeds goes first: had it logged anything, the line would be there by the end.
    const Case cases[] = {
        {"succeeds", "exit 0", ""},
        {"fails", "exit 4", logged_start + (dir.path() / "fails").string() + ": exit status 4)\n"},
        {"killed", "kill -TERM $$",
         logged_start + (dir.path() / "killed").string() + ": ended by signal 15 (Terminated))\n"},
    };
    std::vector<std::string> expected;
    for (const auto& c : cases) {
        const fs::path done = dir.path() / (c.name + ".done");
        const fs::path path = program(dir, c.name, "touch '" + done.string() + "'\n" + c.body);
        ASSERT_TRUE(shell::detail::open_detached(path.string(), "https://example.com/")) << c.name;
        if (!c.logged.empty()) expected.push_back(c.logged);
        // Started, ended, reaped: the log line follows the program's last act.
        for (int attempt = 0; attempt < 500 && (!fs::exists(done) || sink->last_formatted().size() < expected.size());
             ++attempt) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    common::log::logger()->sinks().pop_back();
    EXPECT_EQ(sink->last_formatted(), expected);

    auto missing = shell::detail::open_detached((dir.path() / "missing").string(), "https://example.com/");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().text, "No such file or directory");
}

}  // namespace
