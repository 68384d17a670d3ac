#pragma once
// Driving a shell application from a test: a script on a driver thread while the loop runs, work
// handed to the main thread, and page scripts evaluated in a window's web view.
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <type_traits>

#include <gtest/gtest.h>

#include "shell/app.hpp"

namespace shelltest {

// Runs `script` on a driver thread while the loop runs; returns once it is done and the loop has ended.
inline void run(shell::Builder& builder, shell::Context context, const std::function<void(shell::App&)>& script) {
    auto app = builder.build(std::move(context));
    ASSERT_TRUE(app) << app.error().text;
    std::promise<void> ready;
    auto ready_future = ready.get_future();
    std::thread driver([&, handle = *app]() mutable {
        ready_future.wait();
        script(handle);
        handle.exit(0);
    });
    bool signalled = false;
    app->run([&](shell::App&, shell::RunEvent& event) {
        if (event.kind == shell::RunEvent::Kind::ready && !signalled) {
            signalled = true;
            ready.set_value();
        }
    });
    driver.join();
}

// Runs `work` on the main thread and waits for its result.
template <class F>
auto on_main(shell::App& app, F work) -> decltype(work()) {
    std::promise<decltype(work())> done;
    auto future = done.get_future();
    app.run_on_main_thread([&] {
        if constexpr (std::is_void_v<decltype(work())>) {
            work();
            done.set_value();
        } else {
            done.set_value(work());
        }
    });
    return future.get();
}

// The result of `source` evaluated in the top frame of window `label`'s web view.
inline common::result<std::string> eval(shell::App& app, const std::string& label, const std::string& source) {
    auto done = std::make_shared<std::promise<common::result<std::string>>>();
    auto future = done->get_future();
    app.run_on_main_thread([&app, label, source, done] {
        auto window = app.get_window(label);
        if (!window) return done->set_value(common::fail("no window"));
        window->webview()->evaluate_script(source, [done](auto outcome) { done->set_value(outcome); });
    });
    if (future.wait_for(std::chrono::seconds(30)) != std::future_status::ready) return common::fail("timed out");
    return future.get();
}

// Polls `source` until it evaluates to `expected`, for up to 30 s.
inline bool wait_for(shell::App& app, const std::string& label, const std::string& source,
                     const std::string& expected) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        if (eval(app, label, source).value_or("") == expected) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

}  // namespace shelltest
