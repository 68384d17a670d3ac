// Drag-and-drop from another program: a file dragged from a window in a process of its own (the real
// X drag protocol, driven with the pointer) reaches the page's drop event when the web view leaves
// drags to the page, and never reaches the page when the web view intercepts dropped files.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <iostream>
#include <thread>

#include "temp_dir.hpp"
#include "process.hpp"
#include "shell/app.hpp"
#include "shell_driver.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Records what the page is told; dragover must be cancelled for a drop to be allowed at all.
const std::string drop_page = R"(<!doctype html><html><head><meta charset="utf-8">
<style>html, body { margin: 0; width: 100%; height: 100%; }</style></head><body><script>
window.seen = {dragenter: 0, dragover: 0, drop: 0, types: [], files: -1, uris: null};
document.addEventListener('dragenter', e => { e.preventDefault(); seen.dragenter++; });
document.addEventListener('dragover', e => { e.preventDefault(); e.dataTransfer.dropEffect = 'copy'; seen.dragover++; });
document.addEventListener('drop', e => {
  e.preventDefault();
  seen.drop++;
  seen.types = [...e.dataTransfer.types];
  seen.files = e.dataTransfer.files.length;
  seen.uris = e.dataTransfer.getData('text/uri-list');
});
</script></body></html>)";

using testsupport::TempDir;

// The drag source's process and the lines it has printed so far.
struct DragSource {
    pid_t pid = -1;
    int output = -1;
    std::string seen;

    DragSource(const fs::path& file, int x, int y, int size) {
        int out[2];
        if (pipe(out) != 0) return;
        std::vector<std::string> args = {"/usr/bin/python3", SHELL_TEST_DRAG_SOURCE, file.string(),
                                         std::to_string(x),  std::to_string(y),      std::to_string(size)};
        std::vector<char*> argv;
        for (auto& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        output = out[0];
        fcntl(output, F_SETFL, fcntl(output, F_GETFL) | O_NONBLOCK);
    }
    ~DragSource() {
        if (pid > 0) kill(pid, SIGTERM), waitpid(pid, nullptr, 0);
        if (output >= 0) close(output);
    }

    // Reads what has arrived, waiting at most `wait`.
    void collect(std::chrono::milliseconds wait) {
        pollfd entry{output, POLLIN, 0};
        if (poll(&entry, 1, static_cast<int>(wait.count())) <= 0) return;
        char buffer[256];
        for (ssize_t got; (got = read(output, buffer, sizeof buffer)) > 0;)
            seen.append(buffer, static_cast<size_t>(got));
    }
    // Counts the lines `word` printed so far.
    int count(const std::string& word) const {
        int found = 0;
        for (size_t at = 0; (at = seen.find(word + "\n", at)) != std::string::npos; at += word.size()) {
            if (at == 0 || seen[at - 1] == '\n') ++found;
        }
        return found;
    }
    bool wait_for(const std::string& word, int times, std::chrono::seconds limit = 20s) {
        const auto deadline = Clock::now() + limit;
        while (count(word) < times && Clock::now() < deadline) collect(50ms);
        return count(word) >= times;
    }
};

bool xdotool(const std::vector<std::string>& args) {
    std::vector<std::string> command = {"/usr/bin/xdotool"};
    command.insert(command.end(), args.begin(), args.end());
    return testsupport::run_process(command).exit_status == 0;
}

bool pointer_to(int x, int y) { return xdotool({"mousemove", std::to_string(x), std::to_string(y)}); }

// Presses on the source, moves to the target in steps, keeps nudging the pointer there until the
// target has answered that it takes a copy, then lets go. The pauses give each position message
// time to be answered; the protocol drops motion that arrives while an answer is outstanding.
bool drag(DragSource& source, int drags_before, int from_x, int from_y, int to_x, int to_y) {
    if (!pointer_to(from_x, from_y) || !xdotool({"mousedown", "1"})) return false;
    constexpr int steps = 20;
    for (int step = 1; step <= steps; ++step) {
        if (!pointer_to(from_x + (to_x - from_x) * step / steps, from_y + (to_y - from_y) * step / steps)) return false;
        std::this_thread::sleep_for(20ms);
    }
    const auto deadline = Clock::now() + 20s;
    for (int nudge = 0; source.count("accepted") <= drags_before && Clock::now() < deadline; ++nudge) {
        if (!pointer_to(to_x + nudge % 2, to_y)) return false;
        source.collect(50ms);
    }
    const bool accepted = source.count("accepted") > drags_before;
    return xdotool({"mouseup", "1"}) && accepted;
}

using shelltest::eval;
using shelltest::run;
using shelltest::wait_for;

nlohmann::json seen(shell::App& app, const std::string& label) {
    auto text = eval(app, label, "JSON.stringify(window.seen)");
    if (!text) return nullptr;
    // The result comes back as a JSON string holding the record's own JSON text.
    auto outer = nlohmann::json::parse(*text, nullptr, false);
    if (!outer.is_string()) return nullptr;
    return nlohmann::json::parse(outer.get<std::string>(), nullptr, false);
}

TEST(DragDrop, AFileFromAnotherProgramReachesThePageOnlyWhenTheWebViewDoesNotIntercept) {
    TempDir dir(fs::temp_directory_path(), "shell-drop.");
    const fs::path file = dir.path() / "dropped.txt";
    std::ofstream(file) << "dropped\n";

    struct Case {
        const char* label;
        bool intercept;
        int x, y;  // the window's place on the screen; none of them overlap, nor lie between the source and another
    };
    const Case cases[] = {
        {"open", false, 300, 0},
        {"intercepting", true, 0, 500},
    };
    constexpr int source_size = 200, width = 600, height = 400;

    shell::Context context;
    context.info = {.name = "Shell test", .version = "1.0.0", .identifier = "org.example.shell.dragdroptest"};
    context.assets["/index.html"] = {"text/html",
                                     shell::AssetEncoding::identity,
                                     {reinterpret_cast<const std::uint8_t*>(drop_page.data()), drop_page.size()}};
    shell::Builder builder;
    builder.setup([&](shell::App& app) -> common::result<void> {
        for (const auto& c : cases) {
            shell::WindowConfig config;
            config.label = c.label;
            config.decorations = false;
            config.size = {width, height};
            config.position = shell::Position{static_cast<double>(c.x), static_cast<double>(c.y)};
            auto window = shell::WindowBuilder::from_config(app, config);
            if (!window) return common::fail(window.error());
            window->drag_drop_enabled(c.intercept);
            auto built = window->build();
            if (!built) return common::fail(built.error());
        }
        return {};
    });
    run(builder, std::move(context), [&](shell::App& app) {
        for (const auto& c : cases) {
            ASSERT_TRUE(wait_for(app, c.label,
                                 "location.protocol === 'app:' && document.readyState === 'complete' && "
                                 "document.visibilityState === 'visible' && !!window.seen",
                                 "true"))
                << c.label;
        }
        DragSource source(file, 0, 0, source_size);
        ASSERT_TRUE(source.wait_for("ready", 1)) << "the drag source did not come up: " << source.seen;

        int drags = 0;
        for (const auto& c : cases) {
            SCOPED_TRACE(c.label);
            // The target answering "copy" shows that the pointer really carried the file over this window.
            ASSERT_TRUE(drag(source, drags, source_size / 2, source_size / 2, c.x + width / 2, c.y + height / 2))
                << "the window never took the drag; the source printed: " << source.seen;
            ++drags;
            ASSERT_TRUE(source.wait_for("end", drags)) << source.seen;
            // Once the source has seen the drag end, the view has taken the drop: a script evaluated now
            // runs after anything the view passed on to the page, so a drop the page was wrongly given has
            // already fired. A drop that is the page's may still be on its way.
            if (!c.intercept) {
                ASSERT_TRUE(wait_for(app, c.label, "window.seen.drop", "1")) << seen(app, c.label).dump();
            }
            const nlohmann::json record = seen(app, c.label);
            std::cout << "[ page ] " << c.label << ": " << record.dump() << "\n";
            ASSERT_TRUE(record.is_object());
            if (c.intercept) {
                EXPECT_EQ(record["drop"], 0);
                EXPECT_EQ(record["dragenter"], 0);
                EXPECT_EQ(record["dragover"], 0);
                continue;
            }
            EXPECT_EQ(record["drop"], 1);
            EXPECT_GE(record["dragenter"].get<int>(), 1);
            EXPECT_GE(record["dragover"].get<int>(), 1);
            const auto& types = record["types"];
            EXPECT_NE(std::find(types.begin(), types.end(), "text/uri-list"), types.end()) << types.dump();
            // Under X11 (Xvfb here) the engine hands the page the drop, typed as a file list, without the list:
            // no File objects and an empty text/uri-list. Should the list start to arrive, it must be
            // this file.
            if (record["files"].get<int>() > 0) {
                EXPECT_EQ(record["files"], 1);
            }
            const std::string uris = record["uris"].is_string() ? record["uris"].get<std::string>() : "";
            if (!uris.empty()) {
                EXPECT_EQ(uris.substr(0, uris.find_first_of("\r\n")), "file://" + file.string());
            }
        }
    });
}

}  // namespace
