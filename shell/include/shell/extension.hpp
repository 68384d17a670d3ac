#pragma once
// How a subsystem that works with every web view (the command bridge) hooks into the shell. The
// calls carry only the shell's handles; an extension that needs the engine's own objects belongs to
// the backend it was written for and gets them from there. Every call comes on the main thread.
#include "common/expected.hpp"
#include "shell/app.hpp"
#include "shell/webview.hpp"

namespace shell {

class Extension {
  public:
    virtual ~Extension() = default;

    // During Builder::build, before any web view exists: sets up what the web views will need (the
    // engine's web-process modules and their data, message handlers). A failure fails the build with
    // its text.
    virtual common::result<void> configure(const App& app) {
        (void)app;
        return {};
    }
    // A web view was created and has not loaded anything yet.
    virtual void web_view_created(const WebView& view) { (void)view; }
    // The web view is about to be destroyed; it still exists during the call.
    virtual void web_view_destroyed(const WebView& view) { (void)view; }
    // The loop runs; called once, before the application's set-up hook.
    virtual void ready(const App& app) { (void)app; }
};

}  // namespace shell
