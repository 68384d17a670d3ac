// Restart: the exit request carries 2147483647, the bundle's current executable starts with the same
// arguments and becomes the running instance, and the old process ends with status 0.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <thread>

#include "temp_dir.hpp"
#include "platform/bundle.hpp"
#include "process.hpp"

namespace {

namespace fs = std::filesystem;

using testsupport::TempDir;

void write(const fs::path& file, const std::string& text) { std::ofstream(file, std::ios::binary) << text; }

std::string info_plist(const std::string& executable) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
           "<key>CFBundleExecutable</key><string>" +
           executable + "</string></dict></plist>\n";
}

std::string read(const fs::path& file) {
    std::ifstream in(file);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(Restart, ExecutableComesFromTheBundleReadAfresh) {
    TempDir dir(fs::temp_directory_path(), "shell-restart.");
    const fs::path macos = dir.path() / "Probe.app/Contents/MacOS";
    fs::create_directories(macos);
    const fs::path running = macos / "probe-old";
    const fs::path plist = dir.path() / "Probe.app/Contents/Info.plist";

    struct Case {
        const char* name;
        std::optional<std::string> plist;
        fs::path expected;
    };
    const Case cases[] = {
        {"names another executable", info_plist("probe-new"), macos / "probe-new"},
        {"names itself", info_plist("probe-old"), running},
        {"no Info.plist", std::nullopt, running},
        {"no CFBundleExecutable", "<plist version=\"1.0\"><dict></dict></plist>", running},
        {"a name that leaves the folder", info_plist("../../../bin/sh"), running},
        {"not a property list", "garbage", running},
    };
    for (const auto& c : cases) {
        fs::remove(plist);
        if (c.plist) write(plist, *c.plist);
        EXPECT_EQ(platform::launch_executable(running), c.expected) << c.name;
    }
    // Outside a bundle: the same path.
    EXPECT_EQ(platform::launch_executable("/usr/local/bin/probe"), "/usr/local/bin/probe");
}

TEST(Restart, TheNewProcessStartsFromTheBundleWithTheSameArgumentsAndTheOldOneEndsWithZero) {
    // The update may also have removed the running executable's file: the system then reports the
    // path marked as deleted, and the bundle must still be found from it.
    for (const bool old_file_removed : {false, true}) {
        SCOPED_TRACE(old_file_removed ? "the old executable's file removed" : "the old executable's file kept");
        TempDir dir(fs::temp_directory_path(), "shell-restart.");
        const fs::path macos = dir.path() / "Probe.app/Contents/MacOS";
        fs::create_directories(macos);
        fs::copy_file(SHELL_RESTART_PROBE, macos / "probe-old");
        fs::copy_file(SHELL_RESTART_PROBE, macos / "probe-new");
        // The update replaced the bundle: its Info.plist now names the new executable.
        write(dir.path() / "Probe.app/Contents/Info.plist", info_plist("probe-new"));
        const fs::path log = dir.path() / "log";

        std::map<std::string, std::string> environment{{"SHELL_PROBE_LOG", log.string()}};
        if (old_file_removed) environment["SHELL_PROBE_REMOVE_SELF"] = "1";
        auto outcome =
            testsupport::run_process({(macos / "probe-old").string(), "one", "two words", "--three"}, environment);
        EXPECT_EQ(outcome.exit_status, 0);
        // The new process runs on its own; it is the running instance (its set-up ran) and exits with 0.
        for (int attempt = 0; attempt < 400 && read(log).find("exit requested 0") == std::string::npos; ++attempt) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        EXPECT_EQ(read(log),
                  "probe-old one two words --three\n"
                  "exit requested 2147483647\n"
                  "probe-new one two words --three\n"
                  "exit requested 0\n");
    }
}

TEST(Restart, AnExecutableThatIsGoneIsLoggedWithItsPathAndTheSystemsError) {
    TempDir dir(fs::temp_directory_path(), "shell-restart.");
    const fs::path macos = dir.path() / "Probe.app/Contents/MacOS";
    fs::create_directories(macos);
    fs::copy_file(SHELL_RESTART_PROBE, macos / "probe-old");
    // The bundle now names an executable that is not there.
    write(dir.path() / "Probe.app/Contents/Info.plist", info_plist("probe-gone"));
    const fs::path log = dir.path() / "log";

    auto outcome =
        testsupport::run_process({(macos / "probe-old").string(), "one"}, {{"SHELL_PROBE_LOG", log.string()}});
    EXPECT_EQ(outcome.exit_status, 0);
    EXPECT_NE(outcome.err.find("error: could not start the application again (" + (macos / "probe-gone").string() +
                               ": No such file or directory)\n"),
              std::string::npos)
        << outcome.err;
    EXPECT_EQ(read(log), "probe-old one\nexit requested 2147483647\n");
}

}  // namespace
