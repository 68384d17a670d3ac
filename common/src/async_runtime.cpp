#include "common/async_runtime.hpp"

#include <asio/executor_work_guard.hpp>
#include <thread>
#include <vector>

namespace common::async {
namespace {

constexpr unsigned worker_count = 2;

struct Runtime {
    asio::io_context io{static_cast<int>(worker_count)};
    asio::executor_work_guard<asio::io_context::executor_type> keep_running = asio::make_work_guard(io);
    std::vector<std::thread> workers;

    Runtime() {
        for (unsigned i = 0; i < worker_count; ++i) workers.emplace_back([this] { io.run(); });
        // Workers live as long as the process; the process ends without joining them.
        for (auto& worker : workers) worker.detach();
    }
};

}  // namespace

asio::io_context& context() {
    // Leaked on purpose: detached tasks may still be running while static destructors run at exit.
    static Runtime* runtime = new Runtime();
    return runtime->io;
}

}  // namespace common::async
