#pragma once
// Main-loop work for a backend object that may be gone by the time the work is due. The source holds a
// weak reference of its own and lets go of it however the source ends (it ran, it was removed, the loop
// went), and it does the work only while the object is still there.
#include <glib.h>

#include <chrono>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace shell::detail {

namespace weak_source {

template <typename State>
struct Pending {
    std::weak_ptr<State> state;
    std::function<void(State&)> work;
};

template <typename State>
gboolean run(gpointer data) {
    auto* pending = static_cast<Pending<State>*>(data);
    if (auto state = pending->state.lock()) pending->work(*state);
    return G_SOURCE_REMOVE;
}

template <typename State>
void release(gpointer data) {
    delete static_cast<Pending<State>*>(data);
}

}  // namespace weak_source

// Runs `work` once, when the loop has nothing of higher priority to do; the source's id.
template <typename State>
guint run_when_idle(std::weak_ptr<State> state, gint priority, std::function<void(State&)> work) {
    return g_idle_add_full(priority, weak_source::run<State>,
                           new weak_source::Pending<State>{std::move(state), std::move(work)},
                           weak_source::release<State>);
}

// Runs `work` once, `delay` from now. A delay in whole seconds joins the loop's once-a-second wake-ups
// (it may come up to a second late, and wakes the processor less); one in milliseconds is kept to the
// millisecond.
template <typename State, typename Rep, typename Period>
guint run_after(std::weak_ptr<State> state, gint priority, std::chrono::duration<Rep, Period> delay,
                std::function<void(State&)> work) {
    auto* pending = new weak_source::Pending<State>{std::move(state), std::move(work)};
    if constexpr (std::is_same_v<std::chrono::duration<Rep, Period>, std::chrono::seconds>) {
        return g_timeout_add_seconds_full(priority, static_cast<guint>(delay.count()), weak_source::run<State>, pending,
                                          weak_source::release<State>);
    } else {
        const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(delay).count();
        return g_timeout_add_full(priority, static_cast<guint>(milliseconds), weak_source::run<State>, pending,
                                  weak_source::release<State>);
    }
}

}  // namespace shell::detail
