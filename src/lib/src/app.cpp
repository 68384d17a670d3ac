/*
 * Assembles the shell application from the built-in configuration and runs it. build_application
 * checks the updater's endpoints, registers the page-command bridge and the hooks, builds the
 * shell, and only then fills two shared slots that the callbacks registered earlier read.
 * start_application wraps this for the real process: display first, then the build, then the event
 * loop, whose result becomes the exit status.
 */
#include "korvo/app.hpp"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

#include "config/acl.hpp"
#include "korvo/app_command_host.hpp"
#include "korvo/dispatcher.hpp"
#include "korvo/hooks.hpp"
#include "korvo/notifications/download_notice.hpp"
#include "shell/bridge.hpp"
#include "shell/display.hpp"
#include "update/settings.hpp"

#ifndef KORVO_EXTRA_CA_FILE
#error "KORVO_EXTRA_CA_FILE must be defined (empty in release builds)"
#endif

namespace korvo {
namespace {

shell::Context shell_context(const config::BuiltIn& built, std::vector<std::string> command_line) {
    shell::Context context;
    context.info = {
        .name = built.package.name,
        .version = common::to_string(built.package.version),
        .authors = built.package.authors,
        .description = built.package.description,
        .identifier = built.config.identifier,
    };
    context.windows = built.config.windows;
    context.assets = built.assets;
    context.default_window_icon = built.default_window_icon;
    context.extra_ca_file = KORVO_EXTRA_CA_FILE;
    context.command_line = std::move(command_line);
    return context;
}

}  // namespace

// A bad endpoint scheme fails here, before anything of the shell has been built. Failures come
// back as a result, and it is start_application that turns them into a message and exit status 1.
common::result<shell::App> build_application(const config::BuiltIn& built, std::vector<std::string> command_line) {
    // The updater's start-up rule: its endpoints must be https.
    if (auto updater = update::check_endpoint_schemes(built.config.updater); !updater) {
        return common::fail(updater.error());
    }
    const UpdateConfig update_config{built.package.version, built.config.updater};

    // The command host and the download notice need the application handle, which exists only once the
    // builder is done.
    auto app_slot = std::make_shared<std::optional<shell::App>>();
    // The lambdas below hold the shared pointers by value, so they see what is stored after the
    // build. Both dereference the optional unchecked: a call before the slots are filled would be
    // undefined behaviour.
    auto host_slot = std::make_shared<std::optional<CommandHost>>();
    shell::BridgeSettings bridge;
    // The page global through which the web app calls the commands.
    bridge.global_name = "__KORVO_IPC__";
    // Pages exist only once the event loop runs, which is after the slots are filled below.
    bridge.handler = [host_slot](shell::Invocation& call, shell::Reply& reply) {
        return dispatch(call, reply, **host_slot);
    };
    // The gate gets the configuration's rules, while the handler above only matches command names.
    bridge.gate = config::access_gate(built.rules);

    shell::Builder builder;
    builder.extension(shell::bridge_extension(std::move(bridge)))
        .setup(setup_hook)
        .on_window_event(window_event_hook)
        .on_download([app_slot](const shell::DownloadOutcome& outcome) {
            notifications::tell_download_outcome(**app_slot, outcome);
        });
    auto app = builder.build(shell_context(built, std::move(command_line)));
    if (!app) return common::fail(app.error());
    *app_slot = *app;
    *host_slot = app_command_host(*app, update_config);
    return app;
}

void start_application(const config::BuiltIn& built, std::vector<std::string> command_line) {
    // Checked before the build, so that a session without a display ends with this message rather
    // than a build error.
    if (auto display = shell::connect_display(); !display) {
        std::fprintf(stderr, "Korvo needs a graphical display: %s\n", display.error().text.c_str());
        std::exit(1);
    }
    auto app = build_application(built, std::move(command_line));
    if (!app) {
        std::fprintf(stderr, "error while building the application: %s\n", app.error().text.c_str());
        std::exit(1);
    }
    // std::exit does not unwind the stack, so `app` and the caller's locals are never destroyed;
    // only objects of static storage duration are.
    std::exit(app->run(run_event_hook));
}

}  // namespace korvo
