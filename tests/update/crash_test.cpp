// Installation in a process of its own: killed with SIGKILL at every step, and run as a user who may
// not write where the bundle is installed.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>
#include <thread>

#include "support.hpp"

extern char** environ;

namespace korvo::update {
namespace {

using namespace testing;

constexpr int resource_count = 40;

// A bundle whose every file says which release it belongs to.
fs::path make_full_bundle(const fs::path& parent, const std::string& version) {
    fs::path bundle = make_bundle(parent, version);
    for (int i = 0; i < resource_count; ++i) {
        write_file(bundle / "Contents" / "Resources" / ("part-" + std::to_string(i)),
                   version + " " + std::to_string(i));
    }
    return bundle;
}

// The release at `bundle` when it is complete and launchable, or why not.
std::string complete_release(const fs::path& bundle) {
    std::string version = bundle_version(bundle);
    if (version.empty()) return "no launchable bundle";
    for (int i = 0; i < resource_count; ++i) {
        const fs::path part = bundle / "Contents" / "Resources" / ("part-" + std::to_string(i));
        if (read_file(part) != version + " " + std::to_string(i)) return "incomplete " + version + " bundle";
    }
    return version;
}

fs::path helper() { return fs::path(KORVO_INSTALL_HELPER); }

std::vector<std::string> listing(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class CrashTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::permissions(work.path(), fs::perms(0755));
        fs::create_directories(work / "tmp");
        fs::permissions(work / "tmp", fs::perms(01777));
        make_full_bundle(work / "release", "0.3.0");
        make_archive(work / "release", "Korvo.app", work / "release.tar.gz");
        fs::permissions(work / "release.tar.gz", fs::perms(0644));
        reset();
    }

    void reset() {
        fs::remove_all(work / "Applications");
        installed = make_full_bundle(work / "Applications", "0.2.1");
    }

    // Nothing but the bundle beside it, and nothing in the temporary directory.
    bool nothing_left() const {
        return listing(work / "Applications") == std::vector<std::string>{"Korvo.app"} && fs::is_empty(work / "tmp");
    }

    pid_t start(const std::vector<std::string>& extra) {
        std::vector<std::string> argv = {helper().string(), (work / "release.tar.gz").string(), installed.string()};
        argv.insert(argv.end(), extra.begin(), extra.end());
        std::vector<char*> args;
        for (auto& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        pid_t pid;
        EXPECT_EQ(posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        return pid;
    }

    TempDir work;
    fs::path installed;
};

TEST_F(CrashTest, AKilledInstallationLeavesACompleteBundle) {
    auto counted = run({helper().string(), (work / "release.tar.gz").string(), installed.string()});
    ASSERT_EQ(counted.status, 0) << counted.output;
    const long steps = std::stol(counted.output.substr(counted.output.find("steps ") + 6));
    ASSERT_GT(steps, resource_count);
    EXPECT_EQ(complete_release(installed), "0.3.0");

    int old_seen = 0, new_seen = 0;
    for (long step = 1; step <= steps; ++step) {
        reset();
        const pid_t pid = start({"--stop-at", std::to_string(step)});
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, WUNTRACED), pid);
        ASSERT_TRUE(WIFSTOPPED(status)) << "step " << step;
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        const std::string found = complete_release(installed);
        EXPECT_TRUE(found == "0.2.1" || found == "0.3.0") << "killed at step " << step << ": " << found;
        (found == "0.2.1" ? old_seen : new_seen)++;
    }
    EXPECT_GT(old_seen, 0);
    EXPECT_GT(new_seen, 0);

    // And at moments nobody chose: killed after a random delay, mostly during unpacking.
    std::mt19937 random(12345);
    for (int round = 0; round < 20; ++round) {
        reset();
        const pid_t pid = start({});
        std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, 30000)(random)));
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        const std::string found = complete_release(installed);
        EXPECT_TRUE(found == "0.2.1" || found == "0.3.0") << "round " << round << ": " << found;
    }
}

TEST_F(CrashTest, AStartRemovesWhatAKilledInstallationLeft) {
    // Stopped part-way, the installation still runs: a start beside it leaves its working directories
    // alone. Killed, it leaves them behind until the next start removes them; killed with the bundle
    // moved aside (the two-step path), the start puts the bundle back first.
    auto counted = run({helper().string(), (work / "release.tar.gz").string(), installed.string(), "--no-exchange"});
    ASSERT_EQ(counted.status, 0) << counted.output;
    const long steps = std::stol(counted.output.substr(counted.output.find("steps ") + 6));
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
    };
    const Case cases[] = {
        {"while unpacking", {"--stop-at", "3"}},
        {"with the bundle moved aside", {"--stop-at", std::to_string(steps - 2), "--no-exchange"}},
    };
    for (const auto& c : cases) {
        reset();
        const pid_t pid = start(c.arguments);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, WUNTRACED), pid);
        ASSERT_TRUE(WIFSTOPPED(status)) << c.name;
        const auto working = listing(work / "Applications");
        ASSERT_EQ(run({helper().string(), "--clean", installed.string()}).status, 0);
        EXPECT_EQ(listing(work / "Applications"), working) << c.name << ": a running installation lost its directories";

        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        ASSERT_EQ(run({helper().string(), "--clean", installed.string()}).status, 0);
        EXPECT_TRUE(nothing_left()) << c.name;
        EXPECT_EQ(complete_release(installed), "0.2.1") << c.name;
    }
}

TEST_F(CrashTest, AnUnwritableInstallLocationNeedsAnAdministrator) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to switch to an unprivileged user";
    // The bundle and its folder belong to root; the installation runs as nobody. Without an
    // administrator (no polkit agent can answer here) it fails and changes nothing.
    for (const std::vector<std::string>& mode :
         {std::vector<std::string>{"--admin"}, std::vector<std::string>{"--admin", "--no-exchange"},
          std::vector<std::string>{}}) {
        reset();
        std::vector<std::string> argv = {"setpriv",         "--reuid=65534",   "--regid=65534",
                                         "--clear-groups",  helper().string(), (work / "release.tar.gz").string(),
                                         installed.string()};
        argv.insert(argv.end(), mode.begin(), mode.end());
        // Nobody may write beside the bundle: the working directories go to the temporary directory.
        const auto result = run(argv, {"TMPDIR=" + (work / "tmp").string()});
        EXPECT_EQ(result.status, 1) << result.output;
        EXPECT_NE(result.output.find("failure: Failed to move the new app into place"), std::string::npos)
            << result.output;
        // The page's text is fixed; why the administrator step failed travels with it, for the log.
        const std::string cause = "cause: replacing " + installed.string() + " as administrator: ";
        EXPECT_NE(result.output.find(mode.empty() ? cause + "no administrator runner was given" : cause),
                  std::string::npos)
            << result.output;
        EXPECT_EQ(complete_release(installed), "0.2.1");
        EXPECT_TRUE(nothing_left());
    }
}

TEST_F(CrashTest, DirectoriesWithoutPermissionsInAReleaseAreCleanedUp) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to switch to an unprivileged user (root removes any directory)";
    // Directories without write (0500) or any (0000) permission, with files inside, in a release that
    // installs and in one that fails after unpacking; run as nobody, who owns the install location.
    const auto locked_release = [&](const std::string& name, bool launchable) {
        const fs::path parent = work / name;
        const fs::path bundle = make_full_bundle(parent, "0.3.0");
        if (!launchable) fs::remove(bundle / "Contents" / "MacOS" / "korvo");
        for (const auto& [dir, mode] : {std::pair{"locked", 0000}, std::pair{"sealed", 0500}}) {
            write_file(bundle / "Contents" / "Resources" / dir / "inside" / "file", "x");
            fs::permissions(bundle / "Contents" / "Resources" / dir / "inside", fs::perms(mode));
            fs::permissions(bundle / "Contents" / "Resources" / dir, fs::perms(mode));
        }
        make_archive(parent, "Korvo.app", work / (name + ".tar.gz"));
        fs::permissions(work / (name + ".tar.gz"), fs::perms(0644));
        return (work / (name + ".tar.gz")).string();
    };
    const std::string good = locked_release("locked-good", true);
    const std::string broken = locked_release("locked-broken", false);
    const auto install_as_nobody = [&](const std::string& archive, const std::vector<std::string>& mode) {
        std::vector<std::string> argv = {"setpriv",         "--reuid=65534", "--regid=65534",   "--clear-groups",
                                         helper().string(), archive,         installed.string()};
        argv.insert(argv.end(), mode.begin(), mode.end());
        return run(argv);
    };
    for (const std::vector<std::string>& mode :
         {std::vector<std::string>{}, std::vector<std::string>{"--no-exchange"}}) {
        reset();
        ASSERT_EQ(sh("chown -R 65534:65534 '" + (work / "Applications").string() + "'").status, 0);
        // Installed, then installed over (the previous bundle, locked directories and all, goes).
        for (int round = 0; round < 2; ++round) {
            const auto result = install_as_nobody(good, mode);
            EXPECT_NE(result.output.find("installed"), std::string::npos) << result.output;
            EXPECT_EQ(complete_release(installed), "0.3.0");
            EXPECT_TRUE(nothing_left()) << "round " << round << " left its working directories";
        }
        const auto failed = install_as_nobody(broken, mode);
        EXPECT_NE(failed.output.find("failure: The release is not a launchable app bundle"), std::string::npos)
            << failed.output;
        EXPECT_EQ(complete_release(installed), "0.3.0");
        EXPECT_TRUE(nothing_left()) << "the failed installation left its working directories";
    }
}

}  // namespace
}  // namespace korvo::update
