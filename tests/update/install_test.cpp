// Unpacking and installation: archives made with GNU tar, bundles in temporary directories.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <functional>

#include "platform/admin_runner.hpp"
#include "support.hpp"
#include "update/admin_script.hpp"
#include "update/extract.hpp"
#include "update/install.hpp"

namespace korvo::update {
namespace {

using namespace testing;

// Drives install_update with real tar archives and checks both the message and what is left on
// disk. The InstallTest fixture sets up an installed 0.2.1 bundle and a 0.3.0 release tree; a test
// alters that tree, packs it with tar(), hands the bytes to install() and then looks at the new
// bundle or, through expect_untouched, at the old one. The AdminScript and AdminRunner tests do
// without the fixture: they build or parse the administrator statement and run its command through
// a shell or a fake pkexec.
std::vector<std::uint8_t> bytes_of_file(const fs::path& path) {
    const std::string content = read_file(path);
    return {content.begin(), content.end()};
}

// Not recursive, and sorted because directory_iterator promises no order. Names that begin with a
// dot are included, so a hidden working directory left behind shows up too.
std::vector<std::string> listing(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Uses lstat, so a symbolic link reports its own mode and not its target's. The mask keeps the
// set-id and sticky bits, so a stray one makes a comparison with 0755 fail. A path that cannot be
// examined gives 0, which no test here expects.
mode_t mode_of(const fs::path& path) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return 0;
    return st.st_mode & 07777;
}

// The one accepted statement around a command without quotes or backslashes.
std::string admin_script_for(const std::string& command) {
    return "do shell script \"" + command + "\" with administrator privileges";
}

// Gives each test its own tree: Applications with the installed bundle, release with the files to
// pack, and outside as the place that escaping archive entries aim at. Tests may repoint
// `installed`, since install() and beside_bundle() both work from it.
class InstallTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directories(work / "Applications");
        fs::create_directories(work / "outside");
        // expect_untouched compares both the listing of this directory and this text, so an added
        // file and an overwritten one are each noticed.
        write_file(work / "outside" / "sentinel", "untouched");
        installed = make_bundle(work / "Applications", "0.2.1");
        release_dir = work / "release";
        make_bundle(release_dir, "0.3.0");
    }

    // GNU tar over `release_dir` with extra options; the archive's bytes.
    std::vector<std::uint8_t> tar(const std::string& options_and_members, const std::string& compress = "-z") {
        // Lies beside release_dir and not in it, so tar never packs its own output.
        const fs::path archive = work / "archive.tar.gz";
        // -P keeps leading slashes and `..` in member names, which GNU tar would otherwise strip;
        // the hostile archives depend on it. The arguments are pasted into a shell line, so
        // callers bring their own quotes. An empty `compress` gives an uncompressed archive.
        const auto result = sh("cd '" + release_dir.string() + "' && tar " + compress + " -c -f '" + archive.string() +
                               "' -P " + options_and_members + " 2>&1");
        EXPECT_EQ(result.status, 0) << result.output;
        return bytes_of_file(archive);
    }

    // The archive as the download leaves it: a file in the working area beside the bundle.
    common::result<void> install(std::span<const std::uint8_t> archive, InstallOptions options = {},
                                 const std::string& announced = "0.3.0") {
        // The working area is opened from the installed path, so a test that changes `installed`
        // also moves the area. A failure to open it is returned like a failure to install, and
        // callers see one kind of result.
        auto area = open_work_area(installed);
        if (!area) return common::unexpected(area.error());
        write_file(area->archive(), std::string_view(reinterpret_cast<const char*>(archive.data()), archive.size()),
                   fs::perms(0600));
        return run_task(install_update(*area, announced, std::move(options)));
    }

    // Nothing but the bundle beside it: no working directory stays behind.
    std::vector<std::string> beside_bundle() const { return listing(installed.parent_path()); }

    // Describes the state SetUp left: version 0.2.1, the sentinel alone and unchanged, and only
    // the bundle in its directory. It fits after a refused installation; once a test has installed
    // 0.3.0 the first check can no longer hold.
    void expect_untouched() {
        EXPECT_EQ(bundle_version(installed), "0.2.1");
        EXPECT_EQ(listing(work / "outside"), std::vector<std::string>{"sentinel"});
        EXPECT_EQ(read_file(work / "outside" / "sentinel"), "untouched");
        EXPECT_EQ(beside_bundle(), std::vector<std::string>{"Korvo.app"}) << "working directories left behind";
    }

    TempDir work;
    fs::path installed;
    fs::path release_dir;
};

TEST_F(InstallTest, ReplacesTheBundleWithTheArchiveContents) {
    // Links and modes inside the bundle survive; the archive's top-level name does not matter.
    const fs::path contents = release_dir / "Korvo.app" / "Contents";
    fs::create_directories(contents / "Frameworks" / "Versions" / "A");
    write_file(contents / "Frameworks" / "Versions" / "A" / "lib", "library");
    fs::create_directory_symlink("Versions/A", contents / "Frameworks" / "Current");
    fs::create_hard_link(contents / "Resources" / "notes.txt", contents / "Resources" / "notes-link.txt");
    fs::create_directories(contents / "Empty");
    fs::create_directories(contents / "Sealed");
    write_file(contents / "Sealed" / "seal", "sealed", fs::perms(0400));
    // Comes after the file is written, because an ordinary user cannot create anything in a 0555
    // directory. Unpacking meets the same order: the directory's final mode can be applied only
    // when its contents are in place.
    fs::permissions(contents / "Sealed", fs::perms(0555));
    // A tar header has 100 bytes for the name, so for 150 characters GNU tar writes an extra entry
    // with the long name, which the reader has to join to the file that follows.
    const std::string long_name(150, 'n');
    write_file(contents / "Resources" / long_name, "long");
    // Differs from the usual 0755, so finding 0750 on the installed bundle shows that the mode
    // came from the archive's top-level entry.
    fs::permissions(release_dir / "Korvo.app", fs::perms(0750));
    fs::rename(release_dir / "Korvo.app", release_dir / "Other Name.app");

    auto installed_ok = install(tar("'Other Name.app'"));
    ASSERT_TRUE(installed_ok) << installed_ok.error().text;
    EXPECT_EQ(bundle_version(installed), "0.3.0");
    const fs::path now = installed / "Contents";
    EXPECT_EQ(fs::read_symlink(now / "Frameworks" / "Current"), "Versions/A");
    EXPECT_EQ(read_file(now / "Frameworks" / "Current" / "lib"), "library");
    // A link entry unpacked as a separate copy would have the same content but a count of 1.
    EXPECT_EQ(fs::hard_link_count(now / "Resources" / "notes-link.txt"), 2u);
    EXPECT_TRUE(fs::is_directory(now / "Empty"));
    EXPECT_EQ(mode_of(now / "Sealed"), 0555u);
    EXPECT_EQ(mode_of(now / "Sealed" / "seal"), 0400u);
    EXPECT_EQ(mode_of(now / "MacOS" / "korvo"), 0755u);
    EXPECT_EQ(mode_of(now / "Info.plist"), 0644u);
    EXPECT_EQ(mode_of(installed), 0750u);
    EXPECT_EQ(read_file(now / "Resources" / long_name), "long");
    EXPECT_EQ(beside_bundle(), std::vector<std::string>{"Korvo.app"});
}

TEST_F(InstallTest, RefusesHostileArchivesAndWritesNothingOutside) {
    const fs::path app = release_dir / "Korvo.app";
    write_file(app / "x" / "evil", "evil");
    fs::create_directory_symlink(work / "outside", release_dir / "link-to-outside");
    ::mkfifo((release_dir / "fifo").c_str(), 0644);
    ::mknod((release_dir / "null").c_str(), S_IFCHR | 0644, makedev(1, 3));
    const std::string outside = (work / "outside").string();
    struct Case {
        const char* name;
        std::string tar_arguments;
        std::string message;
    };
    // With flags=r GNU tar rewrites member names and leaves link targets alone:
    // `s,^Korvo.app/x,../outside,` turns Korvo.app/x/evil into ../outside/evil. The symbolic link
    // case has two rewrites. The link is stored first as Korvo.app/Contents/link, then the file as
    // Korvo.app/Contents/link/evil, so a reader that follows links would write into `outside`.
    const Case cases[] = {
        {"absolute path", "--transform='flags=r;s,^Korvo.app/x,/" + outside.substr(1) + ",' Korvo.app Korvo.app/x/evil",
         "The archive entry `" + outside + "/evil` has an absolute path"},
        {"dot-dot", "--transform='flags=r;s,^Korvo.app/x,Korvo.app/../../outside,' Korvo.app Korvo.app/x/evil",
         "The archive entry `Korvo.app/../../outside/evil` leads outside the extraction directory"},
        {"dot-dot at the top", "--transform='flags=r;s,^Korvo.app/x,../outside,' Korvo.app/x/evil",
         "The archive entry `../outside/evil` leads outside the extraction directory"},
        {"write through a symbolic link",
         "--transform='flags=r;s,^link-to-outside,Korvo.app/Contents/link,;s,^Korvo.app/x,Korvo.app/Contents/link,' "
         "Korvo.app link-to-outside Korvo.app/x/evil",
         "The archive entry `Korvo.app/Contents/link/evil` would be written through a symbolic link"},
        {"fifo", "--transform='flags=r;s,^fifo,Korvo.app/fifo,' Korvo.app fifo",
         "The archive entry `Korvo.app/fifo` is a FIFO, which an update may not contain"},
        {"device", "--transform='flags=r;s,^null,Korvo.app/null,' Korvo.app null",
         "The archive entry `Korvo.app/null` is a device, which an update may not contain"},
    };
    for (const auto& c : cases) {
        // Without recursion the archive holds just the members named, in that order. The offending
        // entry comes last, after those it builds on; otherwise Korvo.app would bring in its whole
        // tree.
        auto outcome = install(tar("--no-recursion " + c.tar_arguments));
        ASSERT_FALSE(outcome) << c.name;
        EXPECT_EQ(outcome.error().text, c.message) << c.name;
        expect_untouched();
    }

    // Hard links: GNU tar writes a link entry for a second name of the same file; its target is
    // rewritten here to lie outside.
    fs::create_hard_link(app / "x" / "evil", app / "x" / "second");
    // The first two targets lead outside by `..` and by an absolute path. The third lies inside,
    // but no earlier entry has created it, and it is refused with the same text.
    for (const std::string& target : {std::string("Korvo.app/../../outside/sentinel"),
                                      "/" + outside.substr(1) + "/sentinel", std::string("Korvo.app/not-unpacked")}) {
        // `evil` is named before `second`, so tar stores the first as a file and the second as a
        // link to it. flags=h rewrites only hard link targets, which leaves both member names as
        // they are.
        auto outcome = install(tar("--no-recursion --transform='flags=h;s,^Korvo.app/x/evil," + target +
                                   ",' Korvo.app/x/evil Korvo.app/x/second"));
        ASSERT_FALSE(outcome) << target;
        EXPECT_EQ(outcome.error().text,
                  "The archive entry `Korvo.app/x/second` links to `" + target + "` outside the extraction directory")
            << target;
        expect_untouched();
    }
}

TEST_F(InstallTest, RefusesWhatIsNotAGzipTarArchive) {
    // The empty second argument drops -z. The result is a valid tar archive, so the refusal is
    // about the missing compression alone.
    auto plain = install(tar("Korvo.app", ""));
    ASSERT_FALSE(plain);
    EXPECT_EQ(plain.error().text, "The release archive is not a gzip stream");
    expect_untouched();

    auto archive = tar("Korvo.app");
    // The first half keeps the gzip header, so this gets past the check that stops the
    // uncompressed archive and fails later. The test asks for some message without fixing its
    // wording.
    const std::vector<std::uint8_t> truncated(archive.begin(), archive.begin() + archive.size() / 2);
    auto cut = install(truncated);
    ASSERT_FALSE(cut);
    EXPECT_FALSE(cut.error().text.empty());
    expect_untouched();

    const std::string text = "not an archive";
    auto garbage = install(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    ASSERT_FALSE(garbage);
    expect_untouched();
}

// Callers pass the executable entry as XML, or an empty string to leave it out. The version is the
// announced 0.3.0, so a case built on this fails for its executable entry and not for its version.
std::string info_plist(const std::string& executable_entry) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n" + executable_entry +
           "  <key>CFBundleShortVersionString</key>\n  <string>0.3.0</string>\n</dict>\n</plist>\n";
}

TEST_F(InstallTest, RefusesAReleaseThatIsNotTheAnnouncedOneOrCouldNotBeLaunched) {
    // Signed releases can still be broken, or not the release announced; none of these may replace
    // the installed bundle.
    const std::string not_launchable = "The release is not a launchable app bundle: ";
    const auto contents = [&] { return release_dir / "Korvo.app" / "Contents"; };
    struct Case {
        const char* name;
        // Run on a freshly made 0.3.0 bundle, before it is packed. An empty function leaves the
        // bundle as it is, for cases where only the members or the announced version matter.
        std::function<void()> damage;
        std::string members;
        std::string message;
        std::string announced = "0.3.0";
    };
    // Versions have to match exactly, not merely rank the same: 0.3.0 and 0.3.0+2 have equal
    // precedence in semantic versioning, yet the archive is refused. The 0.2.1 case is announced
    // as 9.0.0, so the announcement looks newer than the installed bundle while the content is
    // not.
    const Case cases[] = {
        {"empty archive", [] {}, "--files-from=/dev/null", not_launchable + "it has no Contents directory"},
        {"top-level directory only", [] {}, "--no-recursion Korvo.app",
         not_launchable + "it has no Contents directory"},
        {"no Info.plist", [&] { fs::remove(contents() / "Info.plist"); }, "Korvo.app",
         not_launchable + "Contents/Info.plist is missing"},
        {"no CFBundleExecutable", [&] { write_file(contents() / "Info.plist", info_plist("")); }, "Korvo.app",
         not_launchable + "Contents/Info.plist names no CFBundleExecutable"},
        {"Info.plist is not a plist", [&] { write_file(contents() / "Info.plist", "{\"no\": 1}"); }, "Korvo.app",
         not_launchable + "Contents/Info.plist names no CFBundleExecutable"},
        {"executable missing", [&] { fs::remove(contents() / "MacOS" / "korvo"); }, "Korvo.app",
         not_launchable + "Contents/MacOS/korvo is missing"},
        {"executable not executable", [&] { fs::permissions(contents() / "MacOS" / "korvo", fs::perms(0644)); },
         "Korvo.app", not_launchable + "Contents/MacOS/korvo is not an executable file"},
        {"executable is a link",
         [&] {
             fs::remove(contents() / "MacOS" / "korvo");
             // The link leads to an existing file, so the expected text speaks of something that
             // is not an executable file and not of a missing one.
             fs::create_symlink("../Resources/notes.txt", contents() / "MacOS" / "korvo");
         },
         "Korvo.app", not_launchable + "Contents/MacOS/korvo is not an executable file"},
        {"executable is a path",
         [&] {
             // From Contents/MacOS this path leads back to the real executable, so a check for
             // existence alone would accept it. It is refused because the entry has to be a bare
             // file name.
             write_file(contents() / "Info.plist",
                        info_plist("<key>CFBundleExecutable</key><string>../MacOS/korvo</string>\n"));
         },
         "Korvo.app", not_launchable + "CFBundleExecutable `../MacOS/korvo` is not a file name"},
        {"two top-level directories", [&] { make_bundle(release_dir, "0.3.0", "Other.app"); }, "Korvo.app Other.app",
         "The release archive has more than one top-level entry (`Korvo.app` and `Other.app`)"},
        // An older signed release announced as newer, and the running one announced again, which
        // would be installed and offered again after every relaunch.
        {"older release", [&] { make_bundle(release_dir, "0.1.0"); }, "Korvo.app",
         "The release archive holds version 0.1.0, not the announced 0.3.0"},
        {"same release as a new version", [&] { make_bundle(release_dir, "0.2.1"); }, "Korvo.app",
         "The release archive holds version 0.2.1, not the announced 9.0.0", "9.0.0"},
        {"build metadata differs", [] {}, "Korvo.app",
         "The release archive holds version 0.3.0, not the announced 0.3.0+2", "0.3.0+2"},
        {"no version",
         [&] {
             // The executable is still named and present, so the launch checks pass and the
             // missing version is what remains to be refused.
             write_file(contents() / "Info.plist",
                        "<?xml version=\"1.0\"?>\n<plist version=\"1.0\"><dict><key>CFBundleExecutable</key>"
                        "<string>korvo</string></dict></plist>\n");
         },
         "Korvo.app", "The release archive holds no version, not the announced 0.3.0"},
    };
    for (const auto& c : cases) {
        // Starts each case from an intact tree. Otherwise damage could carry over, such as the
        // symbolic link put in place of the executable.
        fs::remove_all(release_dir);
        make_bundle(release_dir, "0.3.0");
        c.damage();
        auto outcome = install(tar(c.members), {}, c.announced);
        ASSERT_FALSE(outcome) << c.name;
        EXPECT_EQ(outcome.error().text, c.message) << c.name;
        expect_untouched();
    }
}

TEST_F(InstallTest, DirectoriesTheArchiveDoesNotListAreMade0755) {
    // Lists two files and no directories, so unpacking has to make the bundle, Contents and MacOS
    // itself.
    const auto archive = tar("--no-recursion Korvo.app/Contents/Info.plist Korvo.app/Contents/MacOS/korvo");
    // Under umask 077 a plain mkdir gives 0700, so the expected 0755 must be set explicitly. The
    // umask belongs to the whole process: it is changed after the archive is made and restored
    // before the first ASSERT, which could return early and leave it set for later tests.
    const mode_t saved = ::umask(077);  // they were made 0700
    auto outcome = install(archive);
    ::umask(saved);
    ASSERT_TRUE(outcome) << outcome.error().text;
    EXPECT_EQ(bundle_version(installed), "0.3.0");
    for (const fs::path& directory : {installed, installed / "Contents", installed / "Contents" / "MacOS"}) {
        EXPECT_EQ(mode_of(directory), 0755u) << directory;
    }
}

TEST_F(InstallTest, WorksWithTheTemporaryDirectoryOnAnotherFileSystem) {
    // Where /tmp is a tmpfs, every rename between it and the bundle failed with EXDEV; the working
    // directories lie beside the bundle instead, and the temporary directory is not used at all.
    if (fs::space("/dev/shm").capacity == 0) GTEST_SKIP() << "no /dev/shm";
    TempDir shm("/dev/shm");
    // Compares the device numbers of the two directories. On the same device every rename would
    // work, and the test would pass without showing anything.
    ASSERT_EQ(
        sh("test $(stat -c %d '" + shm.path().string() + "') != $(stat -c %d '" + work.path().string() + "')").status,
        0)
        << "/dev/shm is on the same file system";
    // Puts TMPDIR back when the test ends, including the early return of a failed ASSERT. An unset
    // variable leaves `saved` empty, and the destructor then unsets it again instead of setting it
    // to an empty string.
    struct TmpdirFor {
        explicit TmpdirFor(const fs::path& dir) {
            if (const char* value = std::getenv("TMPDIR")) saved = value;
            ::setenv("TMPDIR", dir.c_str(), 1);
        }
        ~TmpdirFor() {
            if (saved) {
                ::setenv("TMPDIR", saved->c_str(), 1);
            } else {
                ::unsetenv("TMPDIR");
            }
        }
        std::optional<std::string> saved;
    } tmpdir(shm.path());
    // Both ways of putting the new bundle in place rename across directories, so each has to work
    // without the temporary directory.
    for (const bool exchange : {true, false}) {
        // The round before left 0.3.0 installed; without going back to 0.2.1 the version check
        // would pass even if nothing had been replaced.
        fs::remove_all(installed);
        make_bundle(work / "Applications", "0.2.1");
        InstallOptions options;
        options.atomic_exchange = exchange;
        auto outcome = install(tar("Korvo.app"), options);
        ASSERT_TRUE(outcome) << outcome.error().text;
        EXPECT_EQ(bundle_version(installed), "0.3.0");
        EXPECT_EQ(beside_bundle(), std::vector<std::string>{"Korvo.app"});
        EXPECT_TRUE(listing(shm.path()).empty());
    }
}

TEST_F(InstallTest, RefusesAnArchiveThatExpandsTooFar) {
    // Measured from the headers before anything is written: a small archive of zeros or of many
    // entries, under limits lowered for the test, and one larger than a small file system.
    write_file(release_dir / "Korvo.app" / "Contents" / "Resources" / "zeros", std::string(3 << 20, '\0'));
    // These 40 files alone exceed the limit of 30 entries, and together with the rest of the
    // bundle they still fit into 60.
    for (int i = 0; i < 40; ++i) {
        write_file(release_dir / "Korvo.app" / "Contents" / "Resources" / "many" / std::to_string(i), "x");
    }
    const auto archive = tar("Korvo.app");
    // Makes sure the compressed size gives no hint: less than 100,000 bytes stand for more than 3
    // MiB.
    ASSERT_LT(archive.size(), 100'000u);
    struct Case {
        const char* name;
        ExpansionLimits limits;
        std::string message;
    };
    // Each case sets one limit too low and leaves the other ample, so the message shows which of
    // the two was applied.
    const Case cases[] = {
        {"bytes", {.max_bytes = 2 << 20, .max_entries = 1000}, "The release archive expands to more than 2 MiB"},
        {"entries", {.max_bytes = 1 << 30, .max_entries = 30}, "The release archive holds more than 30 entries"},
    };
    for (const auto& c : cases) {
        InstallOptions options;
        options.limits = c.limits;
        auto outcome = install(archive, options);
        ASSERT_FALSE(outcome) << c.name;
        EXPECT_EQ(outcome.error().text, c.message) << c.name;
        expect_untouched();
    }
    // The same bytes under limits they fit. Without this success the refusals above could have had
    // another reason.
    auto fits = install(archive, {.limits = {.max_bytes = 4 << 20, .max_entries = 60}});
    ASSERT_TRUE(fits) << fits.error().text;
    EXPECT_EQ(bundle_version(installed), "0.3.0");

    // A 2 MiB file system for the bundle: the default limits pass, the free space does not.
    const fs::path small = work / "small";
    fs::create_directories(small);
    // Mounting needs privileges that an ordinary user lacks. The skip comes this late so that the
    // checks of the limits have already run.
    if (sh("mount -t tmpfs -o size=2m tmpfs '" + small.string() + "' 2>&1").status != 0) {
        GTEST_SKIP() << "cannot mount a small file system here";
    }
    // Repointing `installed` moves the working area to the small file system too, so the free
    // space is measured there.
    installed = make_bundle(small, "0.2.1");
    auto outcome = install(archive);
    // The message contains measured sizes, so only its beginning and end are compared. A success
    // gives an empty string, which matches neither.
    const std::string text = outcome ? "" : outcome.error().text;
    EXPECT_TRUE(text.starts_with("The release archive expands to ") &&
                text.ends_with(" MiB free beside the installed app"))
        << text;
    EXPECT_EQ(bundle_version(installed), "0.2.1");
    EXPECT_EQ(beside_bundle(), std::vector<std::string>{"Korvo.app"});
    // Has to happen before the fixture removes its tree, since a mounted directory cannot be
    // deleted. The checks after the mount are all EXPECT, which do not return early, so this line
    // is reached even when one fails.
    sh("umount '" + small.string() + "'");
}

TEST_F(InstallTest, TwoStepMoveRestoresTheOldBundleWhenTheNewOneCannotMoveIn) {
    const auto archive = tar("Korvo.app");
    // Without the atomic exchange (as where the file system refuses it), the old bundle is moved aside
    // first. Taking the extraction directory away at that moment makes the move-in fail.
    InstallOptions options{.probe = [&](std::string_view step) {
        // The probe is called by name between steps. At this one the old bundle has left its place
        // and the new one still lies in the extraction directory, so deleting that makes the next
        // rename fail and forces the way back.
        if (step == "moved aside") {
            for (const auto& entry : fs::directory_iterator(work / "Applications")) {
                if (entry.path().filename().string().starts_with(extract_dir_prefix)) fs::remove_all(entry.path());
            }
        }
    }};
    options.atomic_exchange = false;
    auto outcome = install(archive, options);
    ASSERT_FALSE(outcome);
    // ENOENT from the failed move-in. The caller gets this error even though putting the old
    // bundle back worked.
    EXPECT_EQ(outcome.error().text, "No such file or directory (os error 2)");
    expect_untouched();

    InstallOptions plain;
    plain.atomic_exchange = false;
    // The same archive without the interference: the two-step move itself works, and the failed
    // attempt left nothing that blocks another.
    auto second = install(archive, plain);
    ASSERT_TRUE(second) << second.error().text;
    EXPECT_EQ(bundle_version(installed), "0.3.0");
    EXPECT_EQ(beside_bundle(), std::vector<std::string>{"Korvo.app"});
}

TEST(AdminScript, QuotedPathsSurviveTheStatementAndTheShell) {
    // Quotes and backslashes matter to both the statement and the shell; the `$` and backtick
    // forms would be expanded by the shell, the semicolon and the newline would end a command, and
    // the leading dash could be read as an option.
    const std::string names[] = {
        "it's here",      "say \"hi\"", "both ' and \"", "back\\slash", "$(touch pwned) `touch pwned2` $HOME",
        "semi; rm -rf ~", "new\nline",  "ünï côdé",      "-rf",
    };
    for (const auto& name : names) {
        TempDir work;
        const fs::path parent = work / name;
        // The bundle's own name has both kinds of quote, so every case exercises them whatever the
        // parent directory is called.
        const fs::path install = make_bundle(parent, "0.2.1", "Kor'vo\".app");
        const fs::path extracted = make_bundle(work / "new", "0.3.0", "Korvo.app");
        const std::string script = admin_replace_script(install.string(), extracted.string());
        ASSERT_TRUE(script.starts_with("do shell script \"")) << script;
        ASSERT_TRUE(script.ends_with("\" with administrator privileges")) << script;

        auto command = platform::admin_script_command(script);
        ASSERT_TRUE(command) << command.error().text;
        // Undoing the statement's escaping must give back the exact command. This checks the outer
        // layer alone; the shell's quoting is checked by running the command below.
        EXPECT_EQ(*command, replace_command(install.string(), extracted.string()));
        const auto ran = run({"/bin/sh", "-c", *command});
        ASSERT_EQ(ran.status, 0) << name << ": " << ran.output;
        EXPECT_EQ(bundle_version(install), "0.3.0") << name;
        EXPECT_FALSE(fs::exists(extracted)) << name;
        // Compares the whole top level, so a directory made from one piece of a badly split name
        // would appear as an extra entry.
        std::vector<std::string> expected = {name, "new"};
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(listing(work.path()), expected) << name;
        // An expanded `touch pwned` would write to the current directory, outside the tree listed
        // above.
        EXPECT_FALSE(fs::exists(fs::current_path() / "pwned"));
    }
}

TEST(AdminScript, TheRunnerAcceptsOnlyTheOneStatementForm) {
    // In turn: no administrator suffix, a newline after the end, another kind of statement, a
    // quote that ends the string early, an escape other than \" or \\, a string whose closing
    // quote is itself escaped, and two statements that together begin and end like a valid one.
    for (const char* script : {
             "do shell script \"true\"", "do shell script \"true\" with administrator privileges\n",
             "display dialog \"x\"", "do shell script \"a\" & \"b\" with administrator privileges",
             "do shell script \"a\\nb\" with administrator privileges",
             "do shell script \"a\\\" with administrator privileges",
             // Two statements, written over two lines.
             // NOLINTBEGIN(bugprone-suspicious-missing-comma)
             "do shell script \"\" with administrator privileges; do shell script \"true\" with administrator "
             "privileges",
             // NOLINTEND(bugprone-suspicious-missing-comma)
         }) {
        EXPECT_FALSE(platform::admin_script_command(script)) << script;
        // The runner has to refuse by itself as well, since callers can reach it without going
        // through the parser.
        EXPECT_FALSE(platform::run_admin_script(script)) << script;
    }
    EXPECT_EQ(*platform::admin_script_command(R"(do shell script "echo \"a\\b\"" with administrator privileges)"),
              R"(echo "a\b")");
}

// What the runner reports when elevation or the command fails: a fixed text, and pkexec's answer or
// the command's end as the cause. pkexec itself cannot be made to answer "dismissed"
// without a person at the prompt, so a stand-in found first on PATH gives each of its answers; the
// one that passes the command on runs it through the real /bin/sh.
TEST(AdminRunner, FailuresKeepPkexecsAnswerAsTheirCause) {
    TempDir bin;
    // Copied into a string because a later setenv may invalidate the pointer that getenv returned.
    const std::string saved_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    struct Case {
        const char* name;
        const char* pkexec;  // the stand-in's body, or null for no pkexec on PATH
        const char* command;
        std::string text;
        std::string cause;
    };
    // Statuses 126 and 127 are read as pkexec's own answers, any other as the command's. `exec
    // "$@"` replaces the fake pkexec with the command it was given, so an exit status of 3 or the
    // signal reaches the runner directly. In the last case `$$` is the shell that runs the
    // command, which therefore kills itself.
    const Case cases[] = {
        {"no pkexec", nullptr, "true", "could not start pkexec", "No such file or directory"},
        {"dismissed", "exit 126", "true", "the administrator rights were not granted",
         "exit status 126: the request was dismissed, or the command could not be run"},
        {"not authorised", "exit 127", "true", "the administrator rights were not granted",
         "exit status 127: no authorisation could be had (no polkit or no agent, or not allowed), or the command "
         "was not found"},
        {"the command fails", "exec \"$@\"", "exit 3", "the administrator command failed", "exit status 3"},
        {"the command is killed", "exec \"$@\"", "kill -KILL $$", "the administrator command was ended by a signal",
         "signal 9 (Killed)"},
    };
    for (const auto& c : cases) {
        // Removed for each case, so that one with a null body finds no pkexec at all.
        fs::remove(bin / "pkexec");
        if (c.pkexec) write_file(bin / "pkexec", std::string("#!/bin/sh\n") + c.pkexec + "\n", fs::perms(0755));
        ::setenv("PATH", bin.path().c_str(), 1);
        // PATH holds only the test's directory during this call, which keeps a real pkexec from
        // being found. It is restored before the first ASSERT, whose early return would otherwise
        // leave it changed for later tests.
        auto ran = platform::run_admin_script(admin_script_for(c.command));
        ::setenv("PATH", saved_path.c_str(), 1);
        ASSERT_FALSE(ran) << c.name;
        EXPECT_EQ(ran.error().text, c.text) << c.name;
        ASSERT_TRUE(ran.error().cause) << c.name;
        EXPECT_EQ(ran.error().cause->text, c.cause) << c.name;
        // pkexec's answer or the command's end is the last link of the chain, with no further
        // cause behind it.
        EXPECT_FALSE(ran.error().cause->cause) << c.name;
    }
    write_file(bin / "pkexec", "#!/bin/sh\nexec \"$@\"\n", fs::perms(0755));
    ::setenv("PATH", bin.path().c_str(), 1);
    // The table has only failures, so a runner that refused everything would pass it; this call
    // has to succeed.
    auto succeeded = platform::run_admin_script(admin_script_for("true"));
    ::setenv("PATH", saved_path.c_str(), 1);
    EXPECT_TRUE(succeeded);
}

}  // namespace
}  // namespace korvo::update
