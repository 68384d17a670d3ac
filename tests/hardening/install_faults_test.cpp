// Installation under faults, each run in a process of its own (the installation helper of
// tests/update): killed at every file-system system call, a disk that fills up while the archive is
// unpacked, a file system that refuses the atomic exchange, and a symbolic link at the install
// location. Mounts need root; without it those cases skip.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "support.hpp"

extern char** environ;

namespace korvo::update {
namespace {

using namespace testing;

constexpr int resource_count = 24;
const std::string old_version = "0.2.1";
const std::string new_version = "0.3.0";

fs::path helper() { return fs::path(KORVO_INSTALL_HELPER); }

// A bundle whose every file says which release it belongs to.
fs::path make_full_bundle(const fs::path& parent, const std::string& version) {
    fs::path bundle = make_bundle(parent, version);
    for (int i = 0; i < resource_count; ++i) {
        write_file(bundle / "Contents" / "Resources" / ("part-" + std::to_string(i)),
                   version + " " + std::to_string(i));
    }
    return bundle;
}

// The release at `bundle` when it is complete and its executable runs, or why not.
std::string complete_release(const fs::path& bundle) {
    std::string version = bundle_version(bundle);
    if (version.empty()) return "no launchable bundle";
    for (int i = 0; i < resource_count; ++i) {
        const fs::path part = bundle / "Contents" / "Resources" / ("part-" + std::to_string(i));
        if (read_file(part) != version + " " + std::to_string(i)) return "incomplete " + version + " bundle";
    }
    return version;
}

std::vector<std::string> entries(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    return names;
}

std::string failure_of(const CommandResult& result) {
    const auto at = result.output.find("failure: ");
    if (at == std::string::npos) return "";
    std::string text = result.output.substr(at + 9);
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

bool is_root() { return ::geteuid() == 0; }

// strace following every thread of the command, with `options`. LeakSanitizer (sanitizer builds) stops
// the process's threads with ptrace to look for leaks at exit, which a traced process cannot allow, so
// traced runs leave leak checking to the untraced installations that follow them.
std::vector<std::string> strace_command(const std::vector<std::string>& options) {
    const char* sanitizer_options = std::getenv("ASAN_OPTIONS");
    std::vector<std::string> argv = {
        "strace", "-f", "-qq", "-E",
        "ASAN_OPTIONS=" + std::string(sanitizer_options ? sanitizer_options : "") + ":detect_leaks=0"};
    argv.insert(argv.end(), options.begin(), options.end());
    return argv;
}

// A mount made for one test and taken down with it.
class Mount {
  public:
    Mount(const fs::path& where, const std::vector<std::string>& mount_command) : where_(where) {
        fs::create_directories(where);
        const auto result = run(mount_command);
        mounted_ = result.status == 0;
        error_ = result.output;
    }
    ~Mount() {
        if (mounted_) ::umount2(where_.c_str(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }
    const std::string& error() const { return error_; }

  private:
    fs::path where_;
    bool mounted_ = false;
    std::string error_;
};

class InstallFaults : public ::testing::Test {
  protected:
    void SetUp() override {
        make_full_bundle(work / "release", new_version);
        make_archive(work / "release", "Korvo.app", work / "release.tar.gz");
    }

    // An installed old bundle under `apps`, and an empty temporary directory `temp`.
    fs::path install_old(const fs::path& apps, const fs::path& temp) {
        fs::remove_all(apps / "Korvo.app");
        fs::remove_all(temp);
        fs::create_directories(temp);
        return make_full_bundle(apps, old_version);
    }

    std::vector<std::string> install_command(const fs::path& installed, const fs::path& temp,
                                             const std::vector<std::string>& extra = {}) const {
        std::vector<std::string> argv = {helper().string(), (work / "release.tar.gz").string(), installed.string(),
                                         temp.string()};
        argv.insert(argv.end(), extra.begin(), extra.end());
        return argv;
    }

    TempDir work;
};

// Every file-system system call of an installation, killed in turn: strace injects SIGKILL at the
// N-th call of one system call (counted per thread). The install location must hold a complete,
// launchable release, old or new, after every kill, and the next installation must succeed over the
// leftovers of the killed one.
TEST_F(InstallFaults, KilledAtEveryFileSystemCallLeavesALaunchableBundle) {
    if (run({"strace", "-f", "-qq", "-o", "/dev/null", "true"}).status != 0) {
        GTEST_SKIP() << "strace is missing or may not trace here";
    }
    const std::string calls =
        "openat,close,write,mkdir,mkdirat,fchmod,fchmodat,ftruncate,utimensat,rename,renameat,renameat2,"
        "unlink,unlinkat,rmdir,symlinkat,linkat,newfstatat,getdents64,execve,wait4";
    const fs::path apps = work / "Applications";
    const fs::path temp = work / "tmp";
    fs::path installed = install_old(apps, temp);

    // One undisturbed run, traced, tells how often each call is made at most by one thread.
    const fs::path log = work / "trace.log";
    const auto counted = [&] {
        std::vector<std::string> argv = strace_command({"-o", log.string(), "-e", "trace=" + calls});
        for (auto& a : install_command(installed, temp)) argv.push_back(a);
        return run(argv);
    }();
    ASSERT_EQ(counted.status, 0) << counted.output;
    ASSERT_EQ(complete_release(installed), new_version);
    std::map<std::pair<std::string, std::string>, int> per_thread;
    std::map<std::string, int> most;
    {
        std::istringstream lines(read_file(log));
        const std::regex call(R"(^(\d+)\s+(\w+)\()");
        std::smatch match;
        for (std::string line; std::getline(lines, line);) {
            if (!std::regex_search(line, match, call)) continue;
            const int n = ++per_thread[{match[1], match[2]}];
            most[match[2]] = std::max(most[match[2]], n);
        }
    }
    ASSERT_GT(most["renameat2"], 0) << "the installation made no exchange";

    std::set<std::string> inside;  // kills that landed after the installation had begun
    int before = 0, old_seen = 0, new_seen = 0;
    for (const auto& [name, count] : most) {
        for (int n = 1; n <= count; ++n) {
            installed = install_old(apps, temp);
            std::vector<std::string> argv = strace_command(
                {"-o", "/dev/null", "-e", "inject=" + name + ":signal=SIGKILL:when=" + std::to_string(n)});
            for (auto& a : install_command(installed, temp)) argv.push_back(a);
            const auto killed = run(argv);
            const std::string point = name + "#" + std::to_string(n);
            if (killed.status == 0) continue;  // this run made fewer such calls
            ASSERT_EQ(killed.status, 128 + SIGKILL) << point << ": " << killed.output;

            const std::string found = complete_release(installed);
            EXPECT_TRUE(found == old_version || found == new_version) << "killed at " << point << ": " << found;
            // Begun: the new release is in place, or working directories are there (beside the bundle).
            if (found == new_version || entries(apps) != std::vector<std::string>{"Korvo.app"} || !fs::is_empty(temp)) {
                inside.insert(point);
                (found == old_version ? old_seen : new_seen)++;
            } else {
                before++;
            }

            const auto next = run(install_command(installed, temp));
            EXPECT_EQ(next.status, 0) << "after a kill at " << point << ": " << next.output;
            EXPECT_EQ(complete_release(installed), new_version) << "after a kill at " << point;
        }
    }
    std::printf("killed at %zu points inside the installation (old bundle %d, new bundle %d), %d before it\n",
                inside.size(), old_seen, new_seen, before);
    EXPECT_GE(inside.size(), 100u);
    EXPECT_GT(old_seen, 0);
    EXPECT_GT(new_seen, 0);
}

// A full volume. The working directories live beside the bundle, so a full temporary directory does not
// matter; a full volume under the bundle is found from the archive's headers before anything is written:
// the bundle untouched, no working directory left behind.
TEST_F(InstallFaults, AFullVolumeChangesNothing) {
    if (!is_root()) GTEST_SKIP() << "mounting a small tmpfs needs root";
    // Two megabytes of zeros compress to almost nothing and do not fit into 512 KiB.
    write_file(work / "release" / "Korvo.app" / "Contents" / "Resources" / "large", std::string(2 << 20, '\0'));
    make_archive(work / "release", "Korvo.app", work / "release.tar.gz");

    struct Case {
        const char* name;
        bool bundle_on_small_volume;
    };
    for (const Case c : {Case{"temporary directory on a full volume", false},
                         Case{"bundle and temporary directory on a full volume", true}}) {
        SCOPED_TRACE(c.name);
        const fs::path small = work / "small";
        Mount mount(small, {"mount", "-t", "tmpfs", "-o", "size=512k", "tmpfs", small.string()});
        ASSERT_TRUE(mount.mounted()) << mount.error();
        const fs::path temp = small / "tmp";
        const fs::path installed =
            install_old(c.bundle_on_small_volume ? small / "Applications" : work / "Applications", temp);

        const auto result = run(install_command(installed, temp));
        if (c.bundle_on_small_volume) {
            EXPECT_EQ(result.status, 1) << result.output;
            const std::string failure = failure_of(result);
            EXPECT_TRUE(failure.starts_with("The release archive expands to 3 MiB, more than the ") &&
                        failure.ends_with(" MiB free beside the installed app"))
                << failure;
            EXPECT_EQ(complete_release(installed), old_version);
        } else {
            EXPECT_EQ(result.status, 0) << result.output;
            EXPECT_EQ(complete_release(installed), new_version);
        }
        EXPECT_EQ(entries(installed.parent_path()), std::vector<std::string>{"Korvo.app"});
        EXPECT_EQ(entries(temp), std::vector<std::string>{});
    }
}

// A file system that refuses RENAME_EXCHANGE (ext4 through fuse2fs, whose FUSE interface has no
// rename flags): the two-step move installs the release, and the working directories are gone.
TEST_F(InstallFaults, WhereTheExchangeIsRefusedTheTwoStepMoveInstalls) {
    if (!is_root()) GTEST_SKIP() << "mounting needs root";
    if (run({"fuse2fs", "-V"}).status == 127) GTEST_SKIP() << "fuse2fs is not installed";
    const fs::path image = work / "volume.img";
    ASSERT_EQ(run({"truncate", "-s", "24M", image.string()}).status, 0);
    ASSERT_EQ(run({"mkfs.ext4", "-q", image.string()}).status, 0);
    const fs::path volume = work / "volume";
    Mount mount(volume, {"fuse2fs", image.string(), volume.string(), "-o", "fakeroot"});
    ASSERT_TRUE(mount.mounted()) << mount.error();

    fs::create_directories(volume / "a");
    fs::create_directories(volume / "b");
    ASSERT_NE(::renameat2(AT_FDCWD, (volume / "a").c_str(), AT_FDCWD, (volume / "b").c_str(), RENAME_EXCHANGE), 0);
    ASSERT_EQ(errno, EINVAL) << "this file system exchanges directories; the case would not test the fallback";

    const fs::path temp = volume / "tmp";
    const fs::path installed = install_old(volume / "Applications", temp);
    const auto result = run(install_command(installed, temp));
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_EQ(complete_release(installed), new_version);
    EXPECT_EQ(entries(temp), std::vector<std::string>{});
    EXPECT_EQ(entries(volume / "Applications"), std::vector<std::string>{"Korvo.app"});
}

// A symbolic link at the install location, there from the start or put there while the archive is
// being unpacked: refused, the link and the bundle it points at untouched, nothing left behind.
TEST_F(InstallFaults, ASymbolicLinkAtTheInstallLocationIsRefused) {
    const fs::path apps = work / "Applications";
    const fs::path temp = work / "tmp";
    const fs::path elsewhere = work / "elsewhere";
    for (const std::vector<std::string>& mode :
         {std::vector<std::string>{}, std::vector<std::string>{"--no-exchange"}}) {
        for (const bool during : {false, true}) {
            SCOPED_TRACE(std::string(during ? "link made during the installation" : "link from the start") +
                         (mode.empty() ? "" : ", two-step move"));
            const fs::path installed = install_old(apps, temp);
            fs::remove_all(elsewhere);
            fs::create_directories(elsewhere);
            const auto make_link = [&] {
                fs::rename(installed, elsewhere / "Korvo.app");
                fs::create_directory_symlink(elsewhere / "Korvo.app", installed);
            };
            CommandResult result;
            if (!during) {
                make_link();
                result = run(install_command(installed, temp, mode));
            } else {
                // Stopped after the first entry is unpacked, the link is made, then it goes on.
                auto argv = install_command(installed, temp, mode);
                argv.insert(argv.end(), {"--stop-at", "1"});
                std::vector<char*> args;
                for (auto& a : argv) args.push_back(a.data());
                args.push_back(nullptr);
                const fs::path out = work / "helper.out";
                posix_spawn_file_actions_t actions;
                posix_spawn_file_actions_init(&actions);
                posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
                pid_t pid;
                ASSERT_EQ(posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ), 0);
                posix_spawn_file_actions_destroy(&actions);
                int status = 0;
                ASSERT_EQ(::waitpid(pid, &status, WUNTRACED), pid);
                ASSERT_TRUE(WIFSTOPPED(status));
                make_link();
                ::kill(pid, SIGCONT);
                ASSERT_EQ(::waitpid(pid, &status, 0), pid);
                result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                result.output = read_file(out);
            }
            EXPECT_EQ(result.status, 1) << result.output;
            EXPECT_EQ(failure_of(result), "The install location `" + installed.string() + "` is a symbolic link");
            EXPECT_TRUE(fs::is_symlink(installed));
            EXPECT_EQ(fs::read_symlink(installed), elsewhere / "Korvo.app");
            EXPECT_EQ(complete_release(elsewhere / "Korvo.app"), old_version);
            EXPECT_EQ(entries(temp), std::vector<std::string>{});
            fs::remove(installed);
        }
    }
}

}  // namespace
}  // namespace korvo::update
