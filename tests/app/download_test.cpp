// Downloads of the real application: what the web app offers is saved in the user's download folder,
// never over an existing file and never half-written under its final name, and the user is told.
#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <tuple>

#include "app_harness.hpp"
#include "gtk.internal.hpp"
#include "opener_record.hpp"
#include "common/log.hpp"
#include "shell/downloads.hpp"

namespace apptest {
namespace {

namespace fs = std::filesystem;

// Reads the file byte for byte. One that cannot be opened gives an empty string, so a comparison
// with expected content fails in the test instead of throwing.
std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Bare names of everything directly in the folder, subfolders included. The iterator throws when
// the folder does not exist, so callers need it to be there by then.
std::set<std::string> names_in(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

// A download folder of the test's own, configured the way the desktop configures it (user-dirs.dirs).
// Set before anything reads the user's folders.
fs::path configure_download_folder() {
    // The process id keeps test processes running side by side apart. Within one process each call
    // gets the same path, so whatever an earlier test left is removed first.
    const fs::path root = fs::temp_directory_path() / ("korvo-downloads." + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "config");
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // before the environment variable points to it.
    std::ofstream(root / "config/user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"" << (root / "Fetched").string() << "\"\n";
    ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    // Only the path is returned; the folder itself is not created here. Its parent is the root
    // made above, which is why tests clean up with `folder.parent_path()`.
    return root / "Fetched";
}

// A missing window and a missing message both come out as an empty string, so the tests can poll
// this until the text they expect appears.
std::string main_window_message(Driver& d) {
    return d.on_main([&] {
        auto window = d.app().get_window("main");
        return window ? window->message().value_or("") : std::string();
    });
}

TEST(DownloadNames, SuggestionsBecomeSafeNamesAndTakenNamesAreNumberedBeforeTheExtension) {
    // Only the last path component survives, with the backslash counting as a separator too.
    // Leading dots and control characters are dropped, and a suggestion with nothing left becomes
    // "download".
    const std::vector<std::pair<std::string, std::string>> safe = {
        {"report.csv", "report.csv"},
        {"../../etc/passwd", "passwd"},
        {"C:\\temp\\a.txt", "a.txt"},
        {".bashrc", "bashrc"},
        {"", "download"},
        {"  ..  ", "download"},
        {"line\nbreak.txt", "linebreak.txt"},
    };
    for (const auto& [suggested, expected] : safe) EXPECT_EQ(shell::safe_file_name(suggested), expected) << suggested;
    // The input is 304 bytes long. With the limit of 200 and the extension kept, the cut has to
    // fall on the stem, leaving at most 196 letters before ".pdf".
    EXPECT_LE(shell::safe_file_name(std::string(300, 'a') + ".pdf").size(), 200u);
    EXPECT_TRUE(shell::safe_file_name(std::string(300, 'a') + ".pdf").ends_with(".pdf"));

    // Attempt 0 is the wanted name unchanged. A double extension such as ".tar.gz" stays whole
    // behind the number, while a name without an extension, or with nothing after its last dot,
    // gets the number at its end.
    const std::vector<std::tuple<std::string, int, std::string>> numbered = {
        {"report.csv", 0, "report.csv"},
        {"report.csv", 1, "report (1).csv"},
        {"archive.tar.gz", 2, "archive (2).tar.gz"},
        {"README", 1, "README (1)"},
        {"name.", 1, "name. (1)"},
    };
    for (const auto& [wanted, attempt, expected] : numbered) {
        EXPECT_EQ(shell::numbered_file_name(wanted, attempt), expected) << wanted << " " << attempt;
    }
}

TEST(Downloads, AttachmentLinkAndBlobAreSavedUnderFreeNamesAndTheUserIsTold) {
    const fs::path folder = configure_download_folder();
    fs::create_directories(folder);
    // Takes the name the attachment asks for, so that download has to move on to "report (1).csv".
    // The content is compared at the end to show it was not overwritten.
    std::ofstream(folder / "report.csv") << "kept";
    PageServer server;
    struct Case {
        const char* what;
        std::string script;
        std::string saved_as;
        std::string content;
    };
    const std::vector<Case> cases = {
        {"attachment response", "location.href = '/download/attachment'", "report (1).csv", "a,b\n1,2\n"},
        {"link with a download attribute",
         "const a = document.createElement('a'); a.href = '/frame.html'; a.download = 'notes.txt';"
         "document.body.append(a); a.click()",
         "notes.txt", read(APP_TEST_PAGES "/frame.html")},
        {"blob",
         "const b = document.createElement('a'); b.href = URL.createObjectURL(new Blob(['blob body']));"
         "b.download = 'blob.txt'; document.body.append(b); b.click()",
         "blob.txt", "blob body"},
    };
    run_application([&](Driver& d) {
        ASSERT_TRUE(d.wait_for_page());
        for (const auto& c : cases) {
            // The cases run one after another in the same page. The braces make each script a
            // block of its own, so its `const` names cannot clash with those of another script.
            ASSERT_TRUE(d.eval("{" + c.script + "}")) << c.what;
            ASSERT_TRUE(d.wait_until([&] { return fs::exists(folder / c.saved_as); })) << c.what;
            // Read once, without waiting for the content: this holds only if the file is already
            // complete when its final name appears.
            EXPECT_EQ(read(folder / c.saved_as), c.content) << c.what;
            // Not a notification: the test process is no installed app, so the window says it.
            ASSERT_TRUE(d.wait_until([&] {
                return main_window_message(d) ==
                       "Download complete: \u201c" + c.saved_as + "\u201d is in " + folder.string() + ".";
            })) << c.what
                << ": " << main_window_message(d);
        }
        // The attachment case navigates by `location.href`, and that navigation must end as a
        // download without replacing the page.
        EXPECT_TRUE(d.wait_for_page()) << "the page stays";
    });
    EXPECT_EQ(read(folder / "report.csv"), "kept");
    // Nothing else: no temporary files left.
    EXPECT_EQ(names_in(folder), (std::set<std::string>{"report.csv", "report (1).csv", "notes.txt", "blob.txt"}));
    fs::remove_all(folder.parent_path());
}

// The buttons of the window's notices, by notice text and button label (main thread).
std::map<std::string, std::map<std::string, GtkButton*>> notice_buttons(Driver& d) {
    std::map<std::string, std::map<std::string, GtkButton*>> found;
    auto window = d.app().get_window("main");
    auto texts = window->notices().value_or(std::vector<std::string>{});
    GtkWidget* stack = shell::detail::Access::state(*window)->notices;
    GList* notices = gtk_container_get_children(GTK_CONTAINER(stack));
    // Texts and widgets are paired by position, so the container's children must be in the order
    // of `notices()`. The loop ends with the shorter of the two.
    size_t index = 0;
    for (GList* notice = notices; notice && index < texts.size(); notice = notice->next, ++index) {
        GList* parts = gtk_container_get_children(GTK_CONTAINER(notice->data));
        for (GList* part = parts; part; part = part->next) {
            if (!GTK_IS_BUTTON(part->data)) continue;
            // GTK gives null for a button without label text; such a button is filed under
            // "(icon)".
            const char* label = gtk_button_get_label(GTK_BUTTON(part->data));
            found[texts[index]][label ? label : "(icon)"] = GTK_BUTTON(part->data);
        }
        // Frees the list cells only. The buttons still belong to their notice, so the returned
        // pointers are good only while that notice exists.
        g_list_free(parts);
    }
    g_list_free(notices);
    return found;
}

// Two downloads ending together are both noticed, each with what to do next: "Open" hands the file to
// the opener; "Show in folder" asks the desktop's file manager, and with none on the session bus (as
// here) the opener gets the folder.
TEST(Downloads, EachFinishedDownloadIsNoticedWithOpenAndShowInFolder) {
    REQUIRE_RECORDING_OPENER();
    const fs::path folder = configure_download_folder();
    PageServer server;
    const std::string first = "Download complete: \u201cone.txt\u201d is in " + folder.string() + ".";
    const std::string second = "Download complete: \u201ctwo.txt\u201d is in " + folder.string() + ".";
    run_application([&](Driver& d) {
        ASSERT_TRUE(d.wait_for_page());
        // One after the other (a second click in the same turn would replace the first download).
        for (const std::string name : {"one.txt", "two.txt"}) {
            ASSERT_TRUE(d.eval("{ const a = document.createElement('a'); a.href = URL.createObjectURL(new Blob(['" +
                               name + "'])); a.download = '" + name + "'; a.click(); }"));
            ASSERT_TRUE(d.wait_until([&] { return fs::exists(folder / name); })) << name;
        }
        // Compared as sets, because the order in which the two notices appear does not matter.
        ASSERT_TRUE(d.wait_until([&] {
            auto texts = d.app().get_window("main")->notices().value_or(std::vector<std::string>{});
            return std::set<std::string>(texts.begin(), texts.end()) == std::set<std::string>{first, second};
        })) << ::testing::PrintToString(d.on_main([&] {
            return d.app().get_window("main")->notices().value_or(std::vector<std::string>{});
        })) << ::testing::PrintToString(names_in(folder));
        struct Press {
            const std::string& notice;
            const char* button;
            Call opened;
        };
        for (const Press& press : {Press{first, "Open", {(folder / "one.txt").string()}},
                                   Press{second, "Show in folder", {folder.string()}}}) {
            SCOPED_TRACE(press.button);
            // Clears earlier records before the click, so that the one call awaited below, and
            // read at index 0, comes from this press.
            forget_opener_calls();
            d.on_main([&] {
                // Looking up and clicking happen in one main-thread call, so the notices cannot
                // change between them. An unknown notice yields an empty map here and fails the
                // size check.
                auto buttons = notice_buttons(d);
                ASSERT_EQ(buttons[press.notice].size(), 3u) << "Open, Show in folder and close";
                ASSERT_TRUE(buttons[press.notice].contains(press.button));
                gtk_button_clicked(buttons[press.notice][press.button]);
            });
            ASSERT_TRUE(wait_for_calls(1));
            EXPECT_EQ(opener_calls()[0], press.opened);
            // Used, the notice goes; the other stays.
            auto texts =
                d.on_main([&] { return d.app().get_window("main")->notices().value_or(std::vector<std::string>{}); });
            // That the other notice stays shows in the next round, which needs its buttons to be
            // there still.
            EXPECT_EQ(std::count(texts.begin(), texts.end(), press.notice), 0);
        }
    });
    fs::remove_all(folder.parent_path());
}

TEST(Downloads, ATransferThatBreaksOffLeavesNothingAndIsReported) {
    const fs::path folder = configure_download_folder();
    auto sink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(16);
    // Level and message only, the form the regular expression below matches: "warning|could not
    // download broken.bin: ...".
    sink->set_pattern("%l|%v");
    common::log::logger()->sinks().push_back(sink);
    PageServer server;
    run_application([&](Driver& d) {
        ASSERT_TRUE(d.wait_for_page());
        ASSERT_TRUE(d.eval("location.href = '/download/truncated'"));
        ASSERT_TRUE(d.wait_until([&] {
            return main_window_message(d).starts_with("Download failed: \u201cbroken.bin\u201d");
        })) << main_window_message(d);
    });
    // The logger's sink list is not synchronized, so it is changed only before the application
    // starts and after it has ended. This removes the last sink, which must still be the one added
    // above.
    common::log::logger()->sinks().pop_back();
    // Covers the final name and any temporary one alike.
    EXPECT_TRUE(names_in(folder).empty());
    // The log has the engine's reason with its error domain and code, which the user is not shown.
    const std::regex logged(R"(warning\|could not download broken\.bin: .+ \(\S+ -?[0-9]+\)\n)");
    const auto lines = sink->last_formatted();
    // Other messages may be in the buffer as well, so one line matching from start to end is
    // enough.
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
        return std::regex_match(line, logged);
    })) << ::testing::PrintToString(lines);
    fs::remove_all(folder.parent_path());
}

}  // namespace
}  // namespace apptest
