#pragma once
// The async runtime: a small pool of worker threads around one Asio io_context. Tasks are detached
// C++20 coroutines; a task that waits (a timer, a socket, a channel) gives its thread back while it
// waits, so no wait holds a worker. Nobody joins or cancels a spawned task.
#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>

namespace common::async {

// The process-wide runtime, started on first use with its worker threads.
asio::io_context& context();

// Starts a detached task on the runtime; returns at once.
template <class Awaitable>
void spawn(Awaitable&& task) {
    asio::co_spawn(context(), std::forward<Awaitable>(task), asio::detached);
}

}  // namespace common::async
