// Downloads of the real application: what the web app offers is saved in the user's download folder,
// never over an existing file and never half-written under its final name, and the user is told.
#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <tuple>

#include "app_harness.hpp"
#include "common/log.hpp"
#include "shell/downloads.hpp"

namespace apptest {
namespace {

namespace fs = std::filesystem;

std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::set<std::string> names_in(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

// A download folder of the test's own, configured the way the desktop configures it (user-dirs.dirs).
// Set before anything reads the user's folders.
fs::path configure_download_folder() {
    const fs::path root = fs::temp_directory_path() / ("korvo-downloads." + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "config");
    std::ofstream(root / "config/user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"" << (root / "Fetched").string() << "\"\n";
    ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    return root / "Fetched";
}

std::string main_window_message(Driver& d) {
    return d.on_main([&] {
        auto window = d.app().get_window("main");
        return window ? window->message().value_or("") : std::string();
    });
}

TEST(DownloadNames, SuggestionsBecomeSafeNamesAndTakenNamesAreNumberedBeforeTheExtension) {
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
    EXPECT_LE(shell::safe_file_name(std::string(300, 'a') + ".pdf").size(), 200u);
    EXPECT_TRUE(shell::safe_file_name(std::string(300, 'a') + ".pdf").ends_with(".pdf"));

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
            ASSERT_TRUE(d.eval("{" + c.script + "}")) << c.what;
            ASSERT_TRUE(d.wait_until([&] { return fs::exists(folder / c.saved_as); })) << c.what;
            EXPECT_EQ(read(folder / c.saved_as), c.content) << c.what;
            // Not a notification: the test process is no installed app, so the window says it.
            ASSERT_TRUE(d.wait_until([&] {
                return main_window_message(d) == "Download complete: \u201c" + c.saved_as + "\u201d is in Fetched.";
            })) << c.what
                << ": " << main_window_message(d);
        }
        EXPECT_TRUE(d.wait_for_page()) << "the page stays";
    });
    EXPECT_EQ(read(folder / "report.csv"), "kept");
    // Nothing else: no temporary files left.
    EXPECT_EQ(names_in(folder), (std::set<std::string>{"report.csv", "report (1).csv", "notes.txt", "blob.txt"}));
    fs::remove_all(folder.parent_path());
}

TEST(Downloads, ATransferThatBreaksOffLeavesNothingAndIsReported) {
    const fs::path folder = configure_download_folder();
    auto sink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(16);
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
    common::log::logger()->sinks().pop_back();
    EXPECT_TRUE(names_in(folder).empty());
    // The log has the engine's reason with its error domain and code, which the user is not shown.
    const std::regex logged(R"(warning\|could not download broken\.bin: .+ \(\S+ -?[0-9]+\)\n)");
    const auto lines = sink->last_formatted();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
        return std::regex_match(line, logged);
    })) << ::testing::PrintToString(lines);
    fs::remove_all(folder.parent_path());
}

}  // namespace
}  // namespace apptest
