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

void notify(const shell::Invocation& call, shell::Reply reply, const CommandHost& host) {
    auto reminder = reminder_argument(call.payload);
    if (!reminder) return reply.reject(reminder.error());
    answer(reply, notifications::notify(host.notifications, *reminder));
}

void schedule_reminders(const shell::Invocation& call, shell::Reply reply, const CommandHost& host) {
    auto reminders = reminders_argument(call.payload);
    if (!reminders) return reply.reject(reminders.error());
    answer(reply, notifications::schedule_reminders(host.notifications, *reminders));
}

void clear_reminders(const shell::Invocation&, shell::Reply reply, const CommandHost& host) {
    answer(reply, notifications::clear_reminders(host.notifications));
}

// The asynchronous commands' tasks take copies of what they use of the host: they outlive this call.
void request_notifications(const shell::Invocation&, shell::Reply reply, const CommandHost& host) {
    common::async::spawn(answer_when_done(
        std::move(reply), [access = host.notifications] { return notifications::request_notifications(access); }));
}

void notification_status(const shell::Invocation&, shell::Reply reply, const CommandHost& host) {
    common::async::spawn(answer_when_done(
        std::move(reply), [access = host.notifications] { return notifications::notification_status(access); }));
}

void open_notification_settings(const shell::Invocation&, shell::Reply reply, const CommandHost& host) {
    answer(reply, notifications::open_notification_settings(host.notifications));
}

// The environment is read here, on the main thread.
void update_status(const shell::Invocation&, shell::Reply reply, const CommandHost& host) {
    common::async::spawn(answer_when_done(
        std::move(reply), [environment = update_environment(host)] { return korvo_update_status(environment); }));
}

// On success the application relaunches before this task goes on. Should the installation come back
// with success all the same (a relaunch that was held off), the call is answered with null.
void install_update(const shell::Invocation&, shell::Reply reply, const CommandHost& host) {
    common::async::spawn(answer_when_done(
        std::move(reply), [environment = update_environment(host)] { return korvo_install_update(environment); }));
}

constexpr CommandSpec commands[] = {
    {"korvo_notify", false, notify, "allow-korvo-notify"},
    {"korvo_schedule_reminders", false, schedule_reminders, "allow-korvo-schedule-reminders"},
    {"korvo_clear_reminders", false, clear_reminders, "allow-korvo-clear-reminders"},
    {"korvo_request_notifications", true, request_notifications, "allow-korvo-request-notifications"},
    {"korvo_notification_status", true, notification_status, "allow-korvo-notification-status"},
    {"korvo_open_notification_settings", false, open_notification_settings, "allow-korvo-open-notification-settings"},
    {"korvo_update_status", true, update_status, "allow-korvo-update-status"},
    {"korvo_install_update", true, install_update, "allow-korvo-install-update"},
};

// A new row is checked as the program is built: a unique name in the application's namespace, a
// handler, and the permission named after the command.
constexpr bool well_formed(const CommandSpec& spec) {
    constexpr std::string_view prefix = "allow-";
    if (!spec.name.starts_with("korvo_") || spec.handler == nullptr) return false;
    if (spec.permission.size() != prefix.size() + spec.name.size() || !spec.permission.starts_with(prefix))
        return false;
    for (std::size_t i = 0; i < spec.name.size(); ++i) {
        const char expected = spec.name[i] == '_' ? '-' : spec.name[i];
        if (spec.permission[prefix.size() + i] != expected) return false;
    }
    return true;
}

constexpr bool table_is_well_formed() {
    for (std::size_t i = 0; i < std::size(commands); ++i) {
        if (!well_formed(commands[i])) return false;
        for (std::size_t j = 0; j < i; ++j) {
            if (commands[i].name == commands[j].name) return false;
        }
    }
    return true;
}
static_assert(table_is_well_formed(),
              "each command row needs a unique korvo_ name, a handler and its allow- permission");

}  // namespace

std::span<const CommandSpec> page_commands() { return commands; }

std::vector<config::AppCommand> access_commands() {
    std::vector<config::AppCommand> rows;
    for (const auto& spec : commands) rows.push_back({spec.name, spec.permission});
    return rows;
}

bool dispatch(shell::Invocation& call, shell::Reply& reply, const CommandHost& host) {
    const auto known = std::find_if(std::begin(commands), std::end(commands),
                                    [&](const CommandSpec& spec) { return spec.name == call.command; });
    if (known == std::end(commands)) return false;
    known->handler(call, std::move(reply), host);
    return true;
}

}  // namespace korvo
