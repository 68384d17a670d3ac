/*
 * Carries one command's answer to its sink at most once. Every resolve and reject ends in
 * settle(), which empties the sink before calling it, so a non-empty sink marks a call that is
 * still unanswered. A reply destroyed or overwritten in that state rejects its call, so the caller
 * gets an answer even when a handler forgets one.
 */
#include <utility>

#include "shell/bridge.hpp"

#include "common/error.hpp"
#include "common/log.hpp"

namespace shell {

Reply::Reply(std::string command, Sink sink) : command_(std::move(command)), sink_(std::move(sink)) {}

// The source must be left with an empty sink, or its destructor would answer the same call again.
Reply::Reply(Reply&& other) noexcept
    : command_(std::move(other.command_)), sink_(std::exchange(other.sink_, nullptr)) {}

Reply& Reply::operator=(Reply&& other) noexcept {
    if (this != &other) {
        if (sink_) settle(false, "Command " + command_ + " ended without a reply");
        command_ = std::move(other.command_);
        sink_ = std::exchange(other.sink_, nullptr);
    }
    return *this;
}

Reply::~Reply() {
    if (sink_) settle(false, "Command " + command_ + " ended without a reply");
}

void Reply::resolve(nlohmann::ordered_json value) { settle(true, std::move(value)); }
void Reply::reject(nlohmann::ordered_json value) { settle(false, std::move(value)); }

void Reply::reject(const common::Error& failure) {
    // Only the failure's text goes to the page; the description with the cause stays in the log.
    if (failure.cause) common::log::warn("command {} failed: {}", command_, common::describe(failure));
    settle(false, failure.text);
}

void Reply::settle(bool ok, nlohmann::ordered_json value) {
    // Take the sink first, so a second settle (or the destructor) finds nothing to call.
    auto sink = std::exchange(sink_, nullptr);
    if (sink) sink(ok, std::move(value));
}

std::string command_not_found(std::string_view command) { return "Command " + std::string(command) + " not found"; }

std::string component_command_name(std::string_view component, std::string_view command) {
    return "plugin:" + std::string(component) + "|" + std::string(command);
}

}  // namespace shell
