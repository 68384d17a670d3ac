#include "korvo/run.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "common/async_runtime.hpp"
#include "common/log_sinks.hpp"
#include "korvo/app.hpp"
#include "korvo/desktop_integration.hpp"
#include "korvo/dispatcher.hpp"
#include "korvo/release_verification.hpp"

namespace korvo {
namespace {

constexpr size_t configuration_stack_size = 8 * 1024 * 1024;

struct Materialised {
    std::optional<common::result<config::BuiltIn>> outcome;
};

void* materialise_on_thread(void* slot) {
    static_cast<Materialised*>(slot)->outcome = config::materialise(access_commands());
    return nullptr;
}

// Runs the materialisation on its own 8 MiB thread and joins it; any failure ends the process with 101.
config::BuiltIn materialise_configuration() {
    Materialised slot;
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, configuration_stack_size);
    pthread_t thread;
    if (int error = pthread_create(&thread, &attributes, materialise_on_thread, &slot); error != 0) {
        std::fprintf(stderr, "unable to create thread with 8MiB stack: %s\n", std::strerror(error));
        std::abort();
    }
    pthread_attr_destroy(&attributes);
    pthread_join(thread, nullptr);
    if (!slot.outcome || !slot.outcome->has_value()) {
        std::fprintf(stderr, "failed to create the generated configuration: %s\n",
                     slot.outcome ? slot.outcome->error().text.c_str() : "no value");
        std::exit(101);
    }
    return std::move(**slot.outcome);
}

}  // namespace

void run(std::vector<std::string> command_line) {
    // Before anything can log: the warnings of the window, the opener, notifications and updates are
    // the only record a user has of what went wrong.
    common::log::install_program_sinks(std::getenv("KORVO_LOG"));
    config::BuiltIn built = materialise_configuration();
    const std::vector<std::string>& args = command_line;
    if (wants_release_verification(args)) {
        int status = verify_release(args, built.config);
        if (status != 0) std::exit(status);
        return;
    }
    if (wants_integration(args)) std::exit(run_integration(args, built.config.identifier));
    // Off the path to the window: it reads the bundle's icons and the installed copies to compare them.
    common::async::spawn([](std::string identifier) -> asio::awaitable<void> {
        refresh_integration(identifier);
        co_return;
    }(built.config.identifier));
    start_application(built, std::move(command_line));
}

}  // namespace korvo
