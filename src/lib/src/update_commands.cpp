/*
 * Answers whether a newer release exists and installs it. Both commands build an updater from the
 * environment and ask for the available release; installation then goes on through a work area
 * beside the bundle, the download, the replacement and the relaunch, and stops at the first step
 * that fails. An atomic flag shared by the process keeps a second installation out. The admin
 * runners at the end turn a blocking script call into something a task can await, on a helper
 * thread or wherever the given function posts it.
 */
#include "korvo/update_commands.hpp"

#include <asio/async_result.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>
#include <atomic>
#include <thread>

#include "common/log.hpp"
#include "common/semver.hpp"
#include "platform/admin_runner.hpp"
#include "update/check.hpp"
#include "update/download.hpp"
#include "update/http_client.hpp"
#include "update/updater.hpp"
#include "update/work_area.hpp"

namespace korvo {
namespace {

using Checked = std::pair<update::Updater, std::optional<update::AvailableUpdate>>;

// The optional fields of the environment replace the updater's own settings when they are set;
// otherwise what create_updater chose stays.
common::result<update::Updater> make_updater(const UpdateEnvironment& environment) {
    auto updater = update::create_updater(environment.updater, environment.current_version, environment.executable);
    if (!updater) return common::fail(updater.error());
    if (environment.extra_ca_file) updater->http.extra_ca_file = *environment.extra_ca_file;
    // One limit serves both for connecting and for silence on the connection.
    if (environment.stall_limit) updater->http.connect_limit = updater->http.silence_limit = *environment.stall_limit;
    if (environment.rate_window) updater->http.rate_window = *environment.rate_window;
    return updater;
}

void log_found(const UpdateEnvironment& environment, const std::optional<update::AvailableUpdate>& found) {
    if (found) {
        common::log::info("update: {} is available", found->version);
    } else {
        common::log::info("update: {} is up to date", common::to_string(environment.current_version));
    }
}

// The environment is taken by reference and read again after the wait, so the caller must keep it
// alive until this task ends. korvo_update_status does so by holding it in its own coroutine
// frame.
asio::awaitable<common::result<Checked>> create_and_check(const UpdateEnvironment& environment) {
    auto updater = make_updater(environment);
    if (!updater) co_return common::fail(updater.error());
    common::log::info("update: checking for a release newer than {}", common::to_string(environment.current_version));
    auto found = co_await update::check_for_update(*updater);
    if (!found) co_return common::unexpected(std::move(found).error());
    log_found(environment, *found);
    co_return Checked{std::move(*updater), std::move(*found)};
}

// Starts `start`, which hands its outcome to the callback from any thread, and resumes the awaiting
// task on its own executor with that outcome. The task's thread is free in between.
asio::awaitable<common::result<void>> outcome_from(
    std::function<void(std::function<void(common::result<void>)>)> start) {
    auto initiation = [start = std::move(start)](auto handler) {
        // std::function needs a callable that can be copied, and asio's awaitable handler can only
        // be moved, so it is shared through a pointer. It completes one wait: `start` must not
        // call its callback twice.
        auto shared = std::make_shared<decltype(handler)>(std::move(handler));
        start([shared](common::result<void> outcome) {
            auto executor = asio::get_associated_executor(*shared);
            // Posted, not called here: a direct call would resume the task on whichever thread
            // delivered the outcome.
            asio::post(executor, [shared, outcome = std::move(outcome)]() mutable { (*shared)(std::move(outcome)); });
        });
    };
    // Named, not temporaries inside the co_await expression: not every compiler keeps those right.
    auto operation = asio::async_initiate<decltype(asio::use_awaitable), void(common::result<void>)>(
        std::move(initiation), asio::use_awaitable);
    co_return co_await std::move(operation);
}

// One installation at a time: two would race for the same bundle.
std::atomic<bool> installing{false};

}  // namespace

nlohmann::ordered_json to_json(const UpdateStatus& status) {
    nlohmann::ordered_json value = nlohmann::ordered_json::object();
    value["current_version"] = status.current_version;
    // The key is present even without an update, with null as its value. Both branches are wrapped
    // as JSON because the conditional needs one common type.
    value["available_version"] =
        status.available_version ? nlohmann::ordered_json(*status.available_version) : nlohmann::ordered_json(nullptr);
    return value;
}

// The environment is taken by value so that it lives in the coroutine's frame across the waits.
asio::awaitable<common::result<UpdateStatus>> korvo_update_status(UpdateEnvironment environment) {
    UpdateStatus status{common::to_string(environment.current_version), std::nullopt};
    auto checked = co_await create_and_check(environment);
    if (!checked) co_return common::unexpected(std::move(checked).error());
    // An empty second part means the check worked and found nothing newer, which is a success here
    // with available_version left unset.
    if (checked->second) status.available_version = checked->second->version;
    co_return status;
}

asio::awaitable<common::result<void>> korvo_install_update(UpdateEnvironment environment) {
    // exchange returns the former value: the first call reads false and goes on, a second reads
    // true and leaves. That early return comes before `release` exists, so it does not clear the
    // flag of the installation under way.
    if (installing.exchange(true)) co_return common::fail("An update is already being installed.");
    struct Release {
        // Runs on every way out after this point, failures included, so a later attempt can start.
        ~Release() { installing = false; }
    } release;

    auto updater = make_updater(environment);
    if (!updater) co_return common::fail(updater.error());
    // Before anything is fetched: outside a bundle, there is nothing we may replace.
    if (auto bundled = update::require_app_bundle(*updater); !bundled) {
        co_return common::fail(bundled.error());
    }
    common::log::info("update: checking for a release newer than {}", common::to_string(environment.current_version));
    auto found = co_await update::check_for_update(*updater);
    if (!found) co_return common::unexpected(std::move(found).error());
    log_found(environment, *found);
    // Two levels: the result says whether the check worked, the optional inside it whether there
    // is a release. Having none is a failure here, unlike in korvo_update_status.
    auto& available = *found;
    if (!available) co_return common::fail(already_up_to_date);

    // What killed installations left beside the bundle goes before this one adds its own.
    update::remove_stale_work_areas(updater->install_location);
    auto area = update::open_work_area(updater->install_location);
    if (!area) co_return common::unexpected(std::move(area).error());

    // The page is told nothing about progress.
    common::log::info("update: downloading {} from {}", available->version,
                      update::address_for_display(available->download_url));
    auto downloaded = co_await update::download_update(*updater, *available, area->archive());
    if (!downloaded) co_return common::unexpected(std::move(downloaded).error());
    common::log::info("update: {} downloaded, its signature verified", available->version);

    update::InstallOptions options;
    // An environment without a runner gets the helper thread, so the script does not block the
    // thread this task runs on.
    options.run_admin = environment.run_admin ? environment.run_admin : helper_thread_admin_runner();
    if (environment.expansion_limits) options.limits = *environment.expansion_limits;
    common::log::info("update: installing {} in place of {}", available->version, updater->install_location.string());
    auto installed = co_await update::install_update(*area, available->version, std::move(options));
    if (!installed) co_return common::unexpected(std::move(installed).error());
    common::log::info("update: {} installed; starting it", available->version);

    // Gone before the relaunch request, which keeps this thread until the process ends.
    area->remove();
    // Relaunching is optional; without it the command ends in success and the running process
    // stays as it is.
    if (environment.relaunch) environment.relaunch();
    co_return common::result<void>{};
}

// The given executable decides where to look; without one, the running executable does. Each step
// that finds no answer ends the work quietly, as there is nobody to report to.
void remove_stale_update_work(const std::optional<std::filesystem::path>& executable) {
    std::filesystem::path path;
    if (executable) {
        path = *executable;
    } else {
        auto running = update::running_executable();
        if (!running) return;  // then no installation could have run from here either
        path = std::move(*running);
    }
    auto location = update::install_location_of(path);
    if (!location) return;
    // Outside a bundle nothing is ever installed, so nothing can be left beside it.
    update::Updater probe;
    // Just the two paths are filled in: the bundle check runs without an environment or a
    // configured updater.
    probe.executable = path;
    probe.install_location = *location;
    if (!update::require_app_bundle(probe)) return;
    update::remove_stale_work_areas(*location);
}

update::AdminRunner helper_thread_admin_runner() {
    return [](std::string script) -> asio::awaitable<common::result<void>> {
        std::function<void(std::function<void(common::result<void>)>)> start = [script](auto done) {
            // The detached thread may outlive this function, so it owns copies of the script and
            // the callback. The blocking call runs there, and outcome_from brings the result back
            // to the task's executor.
            std::thread([script, done] { done(platform::run_admin_script(script)); }).detach();
        };
        co_return co_await outcome_from(std::move(start));
    };
}

update::AdminRunner posted_admin_runner(std::function<void(std::function<void()>)> post) {
    // `post` lives in the returned function object, not in the coroutine's frame, so that object
    // must still exist when the awaitable starts to run.
    return [post = std::move(post)](std::string script) -> asio::awaitable<common::result<void>> {
        std::function<void(std::function<void(common::result<void>)>)> start = [post, script](auto done) {
            // The script blocks the thread that `post` chooses while it runs; the awaiting task is
            // resumed on its own executor.
            post([script, done] { done(platform::run_admin_script(script)); });
        };
        co_return co_await outcome_from(std::move(start));
    };
}

}  // namespace korvo
