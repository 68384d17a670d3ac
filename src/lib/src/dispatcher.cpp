#include "korvo/dispatcher.hpp"

#include <algorithm>
#include <exception>
#include <string>
#include <utility>

#include <asio/awaitable.hpp>

#include "common/async_runtime.hpp"
#include "common/log.hpp"
#include "korvo/argument_decoding.hpp"
#include "korvo/notifications/commands.hpp"
#include "korvo/update_commands.hpp"
#include "korvo/update_environment.hpp"

namespace korvo {
namespace {

constexpr CommandInfo commands[] = {
    {"korvo_notify", false},
    {"korvo_schedule_reminders", false},
    {"korvo_clear_reminders", false},
    {"korvo_request_notifications", true},
    {"korvo_notification_status", true},
    {"korvo_open_notification_settings", false},
    {"korvo_update_status", true},
    {"korvo_install_update", true},
};

void answer(shell::Reply& reply, const common::result<void>& outcome) {
    if (outcome) {
        reply.resolve(nullptr);
    } else {
        reply.reject(outcome.error());
    }
}

template <class T>
void answer(shell::Reply& reply, const common::result<T>& outcome) {
    if (!outcome) {
        reply.reject(outcome.error());
    } else if constexpr (std::is_same_v<T, std::string>) {
        reply.resolve(*outcome);
    } else {
        reply.resolve(to_json(*outcome));
    }
}

// Runs an asynchronous operation and answers with its outcome. The reply is moved into the task's
// frame; should the operation throw, the reply's destructor still rejects the call.
template <class Operation>
asio::awaitable<void> answer_when_done(shell::Reply reply, Operation operation) {
    try {
        answer(reply, co_await operation());
    } catch (const std::exception& failure) {
        common::log::warn("command {} failed: {}", reply.command(), failure.what());
    }
}

void dispatch_synchronous(std::string_view command, const shell::Payload& payload, shell::Reply& reply) {
    if (command == "korvo_notify") {
        auto reminder = reminder_argument(payload);
        if (!reminder) return reply.reject(reminder.error());
        answer(reply, notifications::notify(*reminder));
    } else if (command == "korvo_schedule_reminders") {
        auto reminders = reminders_argument(payload);
        if (!reminders) return reply.reject(reminders.error());
        answer(reply, notifications::schedule_reminders(*reminders));
    } else if (command == "korvo_clear_reminders") {
        answer(reply, notifications::clear_reminders());
    } else if (command == "korvo_open_notification_settings") {
        answer(reply, notifications::open_notification_settings());
    }
}

// What the update commands need from the application, read here on the main thread.
UpdateEnvironment environment_of(const shell::App& app) {
    const nlohmann::json& settings = app.context().component_settings;
    const auto updater = settings.find("updater");
    return update_environment(app, updater != settings.end() ? *updater : nlohmann::json::object());
}

void dispatch_asynchronous(std::string_view command, shell::Reply reply, const shell::App& app) {
    if (command == "korvo_request_notifications") {
        common::async::spawn(answer_when_done(std::move(reply), [] { return notifications::request_notifications(); }));
    } else if (command == "korvo_notification_status") {
        common::async::spawn(answer_when_done(std::move(reply), [] { return notifications::notification_status(); }));
    } else if (command == "korvo_update_status") {
        common::async::spawn(answer_when_done(
            std::move(reply), [environment = environment_of(app)] { return korvo_update_status(environment); }));
    } else if (command == "korvo_install_update") {
        // On success the application relaunches before this task goes on. Should the installation come
        // back with success all the same (a relaunch that was held off), the call is answered with null.
        common::async::spawn(answer_when_done(
            std::move(reply), [environment = environment_of(app)] { return korvo_install_update(environment); }));
    }
}

}  // namespace

std::span<const CommandInfo> page_commands() { return commands; }

bool dispatch(shell::Invocation& call, shell::Reply& reply, shell::App app) {
    const auto known = std::find_if(std::begin(commands), std::end(commands),
                                    [&](const CommandInfo& info) { return info.name == call.command; });
    if (known == std::end(commands)) return false;
    if (known->asynchronous) {
        dispatch_asynchronous(known->name, std::move(reply), app);
    } else {
        dispatch_synchronous(known->name, call.payload, reply);
    }
    return true;
}

}  // namespace korvo
