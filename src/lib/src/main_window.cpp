/*
 * Builds the main window from its configuration entry and brings it to the front on request.
 * Building attaches the link policy, the failure page and a script for the top frame; showing
 * reuses the window found by its label and builds one when there is none.
 */
#include "korvo/main_window.hpp"

#include <cstdio>
#include <cstdlib>

#include "common/log.hpp"
#include "config/app_config.hpp"
#include "korvo/link_policy.hpp"

namespace korvo {

common::result<shell::Window> build_main_window(const shell::App& app, bool visible) {
    const shell::WindowConfig* entry = config::find_main_window(app.context().windows);
    if (!entry) {
        // Without that entry there is nothing to build from, so the process stops here instead of
        // returning an error.
        std::fputs("the configuration must define the main window (label \"main\")\n", stderr);
        std::abort();
    }
    auto builder = shell::WindowBuilder::from_config(app, *entry);
    if (!builder) return common::fail(builder.error());
    builder->visible(visible)
        .drag_drop_enabled(false)
        .initialization_script({std::string(capability_script), shell::ScriptFrames::top_frame_only})
        .on_navigation(allow_navigation)
        .on_new_window(handle_new_window)
        .failure_page(std::string(failure_page))
        .remember_place();
    return builder->build();
}

void show_main_window(const shell::App& app) {
    auto window = app.get_window(config::main_window_label);
    if (!window) {
        auto built = build_main_window(app, true);
        if (!built) {
            // The caller gets no result, so the log is where this failure shows.
            common::log::warn("could not open the Korvo window: {}", built.error().text);
            return;
        }
        window = *built;
    }
    // Each step is tried whatever the one before did; a failing step changes nothing that matters.
    (void)app.show();
    (void)window->unminimize();
    (void)window->show();
    (void)window->set_focus();
}

}  // namespace korvo
