#pragma once
// A one-value hand-off between a completion that the notification centre calls on a thread of its
// choosing and a task that waits for it on the async runtime. The sending side never blocks: a send
// into a full hand-off, or after the waiting side has gone, is dropped. A sending side destroyed
// without having sent closes the hand-off, which ends the wait without a value.
#include <atomic>
#include <memory>
#include <optional>
#include <utility>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/concurrent_channel.hpp>
#include <asio/use_awaitable.hpp>

namespace korvo::notifications {

template <class T>
class HandOff {
    using Channel = asio::experimental::concurrent_channel<void(asio::error_code, T)>;

  public:
    class Sender {
      public:
        explicit Sender(std::shared_ptr<Channel> channel) : channel_(std::move(channel)) {}
        Sender(const Sender&) = delete;
        Sender& operator=(const Sender&) = delete;
        ~Sender() {
            if (!sent_.load()) channel_->close();
        }

        // Puts the value in if there is room; returns whether it went in.
        bool send(T value) {
            if (!channel_->try_send(asio::error_code{}, std::move(value))) return false;
            sent_.store(true);
            return true;
        }

      private:
        std::shared_ptr<Channel> channel_;
        std::atomic<bool> sent_{false};
    };

    class Waiter {
      public:
        explicit Waiter(std::shared_ptr<Channel> channel) : channel_(std::move(channel)) {}

        // The value, or nothing when the sending side was destroyed without sending.
        asio::awaitable<std::optional<T>> wait() {
            auto [error, value] = co_await channel_->async_receive(asio::experimental::as_tuple(asio::use_awaitable));
            if (error) co_return std::nullopt;
            co_return std::optional<T>(std::move(value));
        }

      private:
        std::shared_ptr<Channel> channel_;
    };

    // The sending side is shared so that it can live inside copyable completions; it closes the
    // hand-off when the last copy goes.
    static std::pair<std::shared_ptr<Sender>, Waiter> make(const asio::any_io_executor& executor) {
        auto channel = std::make_shared<Channel>(executor, 1);
        return {std::make_shared<Sender>(channel), Waiter(channel)};
    }
};

}  // namespace korvo::notifications
