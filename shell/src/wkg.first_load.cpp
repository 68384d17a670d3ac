// Start-up work that the first page does not need waits until that page has loaded: until then the main
// thread and the processor belong to the engine's start and the page.
#include <chrono>
#include <utility>

#include "glib.weak_source.hpp"
#include "gtk.internal.hpp"
#include "shell/first_page.hpp"

namespace shell::detail {
namespace {

// A page that never finishes (a server that keeps the connection open, an application without a window)
// must not hold the work back for good.
constexpr std::chrono::seconds first_load_limit{5};

void run_waiting(AppState& app) {
    std::vector<std::function<void()>> waiting = std::exchange(app.after_first_load, {});
    for (auto& work : waiting) work();
}

// At low priority: the frames and input of the page that just loaded come first.
void run_at_idle(AppState& app) { run_when_idle<AppState>(app.weak_self(), G_PRIORITY_LOW, run_waiting); }

void settle(AppState& app) {
    app.first_load_done = true;
    if (app.first_load_limit) {
        g_source_remove(app.first_load_limit);
        app.first_load_limit = 0;
    }
    run_at_idle(app);
}

}  // namespace

void after_first_load(AppState& app, std::function<void()> work) {
    app.after_first_load.push_back(std::move(work));
    if (app.first_load_done) {
        run_at_idle(app);
        return;
    }
    if (app.first_load_limit) return;
    app.first_load_limit = run_after<AppState>(app.weak_self(), G_PRIORITY_LOW, first_load_limit, [](AppState& app) {
        app.first_load_limit = 0;
        settle(app);
    });
}

void load_ended(AppState& app) {
    if (!app.first_load_done) settle(app);
}

}  // namespace shell::detail

namespace shell {

void after_first_page(const App& app, std::function<void(App& app)> work) {
    auto state = detail::app_state(app);
    detail::after_first_load(*state, [weak = state->weak_self(), work = std::move(work)] {
        auto alive = weak.lock();
        if (!alive) return;
        App handle = alive->app();
        work(handle);
    });
}

}  // namespace shell
