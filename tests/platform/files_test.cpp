// Files replaced whole (also when the write, the rename or the folder fails), the XDG base folders
// by their rules, and Exec arguments quoted as desktop entries require.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "platform/files.hpp"
#include "platform/xdg.base_folders.hpp"
#include "platform/xdg.desktop_entry.hpp"
#include "temp_dir.hpp"

namespace {

namespace fs = std::filesystem;

// Reads the whole file byte for byte. A file that cannot be opened gives an empty string instead
// of an error, so a missing file shows up as a text mismatch in the caller.
std::string text_of(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Sorted because a directory iterator gives entries in no particular order. It does not descend
// into subfolders, and it throws if the folder does not exist.
std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Each test gets a fresh fixture and so its own temporary folder. The "settings" folder is not
// made here, so the first write to `file` also has to create its parent.
class AtomicWrite : public ::testing::Test {
  protected:
    testsupport::TempDir dir;
    // Initialised from `dir`, so it must stay declared after it: members are initialised in
    // declaration order.
    fs::path file = dir / "settings" / "state.json";

    // An ASSERT inside a helper returns from the helper alone. If this write fails, the failure is
    // recorded but the calling test carries on.
    void write_old() { ASSERT_TRUE(platform::write_file_atomically(file, "old")); }
};

TEST_F(AtomicWrite, ReplacesTheFileWithExactlyThePermissionsAsked) {
    // The folder is made; a second write replaces the first, and nothing else is left beside it.
    write_old();
    // No permissions were passed to the first write, so 0644 is the default of the call.
    EXPECT_EQ(fs::status(file).permissions(), fs::perms(0644));
    // Owner read and write is 0600, narrower than the 0644 already on the file. That tells a mode
    // taken from the argument apart from one carried over from the replaced file.
    ASSERT_TRUE(platform::write_file_atomically(file, "new", fs::perms::owner_read | fs::perms::owner_write));
    EXPECT_EQ(text_of(file), "new");
    EXPECT_EQ(fs::status(file).permissions(), fs::perms(0600));
    EXPECT_EQ(names_in(file.parent_path()), std::vector<std::string>{"state.json"});
}

// Folders it makes get the permissions asked for, the ones above included; a folder already there keeps
// its own.
TEST_F(AtomicWrite, MakesMissingFoldersWithThePermissionsAsked) {
    fs::create_directories(dir / "open");
    // Set explicitly because the umask can take bits away from what create_directories asks for,
    // and the check below needs exactly 0755.
    fs::permissions(dir / "open", fs::perms(0755));
    const fs::path deep = dir / "open" / "private" / "deeper" / "place";
    // The third argument is the file's mode, the fourth the mode for new folders. owner_all is
    // 0700, so "private" and "deeper" must differ from "open", which stays at 0755.
    ASSERT_TRUE(platform::write_file_atomically(deep, "x", fs::perms(0644), fs::perms::owner_all));
    EXPECT_EQ(text_of(deep), "x");
    EXPECT_EQ(fs::status(dir / "open").permissions(), fs::perms(0755));
    EXPECT_EQ(fs::status(dir / "open" / "private").permissions(), fs::perms(0700));
    EXPECT_EQ(fs::status(dir / "open" / "private" / "deeper").permissions(), fs::perms(0700));
}

// A write cut short (here by the file size limit, as a full disk would) leaves the old file whole and
// no partial file behind.
TEST_F(AtomicWrite, AFailedWriteLeavesTheOldFileAndNoPartialOne) {
    write_old();
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    // Going over the file size limit raises SIGXFSZ, which ends the process by default. With the
    // signal ignored, the write fails with EFBIG instead, and the error can be returned.
    const auto previous_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = before;
    // Just the soft limit is lowered. The hard limit stays as it was, because an unprivileged
    // process could not raise it again afterwards. The 64 KiB text is sixteen times this limit, so
    // it cannot be written whole.
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const auto written = platform::write_file_atomically(file, std::string(64 * 1024, 'x'));
    ::setrlimit(RLIMIT_FSIZE, &before);
    // The limit and the handler belong to the whole process, so both are put back before the first
    // assertion: a failing ASSERT returns at once and would leave them in force for later tests.
    std::signal(SIGXFSZ, previous_handler);

    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().text, "could not write " + file.string() + ": File too large");
    EXPECT_EQ(text_of(file), "old");
    EXPECT_EQ(names_in(file.parent_path()), std::vector<std::string>{"state.json"});
}

TEST_F(AtomicWrite, AFailedRenameLeavesTheTargetAndNoPartialFile) {
    // A folder that is not empty cannot be renamed over.
    fs::create_directories(file / "inside");
    // The setup already made the parent folder, so making folders succeeds and the failure comes
    // at the replacement. Hence the text expected is "could not write", not "could not create".
    const auto written = platform::write_file_atomically(file, "new");
    ASSERT_FALSE(written);
    // rfind with position 0 matches at the very start or not at all, so this is a prefix test. The
    // system's own reason after the colon is left open.
    EXPECT_EQ(written.error().text.rfind("could not write " + file.string() + ": ", 0), 0u) << written.error().text;
    EXPECT_TRUE(fs::is_directory(file / "inside"));
    EXPECT_EQ(names_in(file.parent_path()), std::vector<std::string>{"state.json"});
}

TEST_F(AtomicWrite, AFolderThatCannotBeMadeIsNamed) {
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // write is tried.
    std::ofstream(dir / "settings") << "a file where the folder should be";
    const auto written = platform::write_file_atomically(file, "new");
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().text.rfind("could not create " + file.parent_path().string() + ": ", 0), 0u)
        << written.error().text;
    EXPECT_EQ(text_of(dir / "settings"), "a file where the folder should be");
}

TEST(XdgBaseFolder, TakesAbsoluteVariablesAndOtherwiseTheDefaultsUnderHome) {
    // getpwuid returns storage that a later lookup may overwrite, so the home folder is copied
    // into a string straight away. Using the real entry lets the test run under any account.
    struct passwd* user = ::getpwuid(::getuid());
    ASSERT_NE(user, nullptr);
    const std::string database_home = user->pw_dir;
    using Env = std::map<std::string, std::string>;
    const struct {
        const char* name;
        Env env;
        platform::XdgBase base;
        fs::path expected;
    } cases[] = {
        {"absolute variable", {{"XDG_CONFIG_HOME", "/cfg"}, {"HOME", "/home/u"}}, platform::XdgBase::config, "/cfg"},
        {"relative variable is ignored",
         {{"XDG_DATA_HOME", "data"}, {"HOME", "/home/u"}},
         platform::XdgBase::data,
         "/home/u/.local/share"},
        {"empty variable is ignored",
         {{"XDG_CACHE_HOME", ""}, {"HOME", "/home/u"}},
         platform::XdgBase::cache,
         "/home/u/.cache"},
        {"unset variable", {{"HOME", "/home/u"}}, platform::XdgBase::state, "/home/u/.local/state"},
        {"another base's variable does not count",
         {{"XDG_DATA_HOME", "/d"}, {"HOME", "/home/u"}},
         platform::XdgBase::config,
         "/home/u/.config"},
        {"relative HOME: the user database's home",
         {{"HOME", "home/u"}},
         platform::XdgBase::config,
         fs::path(database_home) / ".config"},
        {"no HOME: the user database's home", {}, platform::XdgBase::data, fs::path(database_home) / ".local/share"},
    };
    for (const auto& c : cases) {
        // Answers from the row's map alone, so the real environment cannot change the result. A
        // null pointer means unset, while a variable set to nothing gives an empty string; the
        // rows cover both. The pointers stay valid because the map outlives the call.
        const platform::EnvironmentLookup lookup = [&](const char* name) -> const char* {
            const auto found = c.env.find(name);
            return found == c.env.end() ? nullptr : found->second.c_str();
        };
        EXPECT_EQ(platform::xdg_base_folder(c.base, lookup), c.expected) << c.name;
    }
}

// Quoting and escaping are separate steps. A reserved character puts the whole argument in double
// quotes, and four of them (double quote, backtick, dollar, backslash) also get a backslash: a$b
// becomes "a\$b", but a&b just "a&b". A percent sign is doubled without itself causing quotes, and
// an empty argument becomes a pair of quotes so that it is not lost.
TEST(ExecArgument, QuotesReservedCharactersAndLeavesPlainPathsBare) {
    const struct {
        std::string argument;
        std::string written;
    } cases[] = {
        {"/opt/Korvo.app/Contents/MacOS/korvo", "/opt/Korvo.app/Contents/MacOS/korvo"},
        {"/home/u/Apps/Kor-vo_1.2+x,y@z=w:é", "/home/u/Apps/Kor-vo_1.2+x,y@z=w:é"},
        {"", "\"\""},
        {"/My Apps/korvo", "\"/My Apps/korvo\""},
        {"a\tb", "\"a\tb\""},
        {"a\nb", "\"a\nb\""},
        {"a\"b", "\"a\\\"b\""},
        {"a`b", "\"a\\`b\""},
        {"a$b", "\"a\\$b\""},
        {"a\\b", "\"a\\\\b\""},
        {"a'b", "\"a'b\""},
        {"a>b", "\"a>b\""},
        {"a<b", "\"a<b\""},
        {"~/b", "\"~/b\""},
        {"a|b", "\"a|b\""},
        {"a&b", "\"a&b\""},
        {"a;b", "\"a;b\""},
        {"a*b", "\"a*b\""},
        {"a?b", "\"a?b\""},
        {"a#b", "\"a#b\""},
        {"a(b)", "\"a(b)\""},
        {"a\rb", "\"a\rb\""},
        // A % is never a field code, quoted or not.
        {"/100%/korvo", "/100%%/korvo"},
        {"/100% sure/korvo", "\"/100%% sure/korvo\""},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::exec_argument(c.argument), c.written) << c.argument;
}

}  // namespace
