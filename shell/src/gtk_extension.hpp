#pragma once
// How a platform-level subsystem (the command bridge) hooks into the shell. Platform-internal: only
// code inside shell/ includes this header. Every call comes on the main thread.
#include <webkit2/webkit2.h>

#include "common/expected.hpp"
#include "shell/app.hpp"
#include "shell/webview.hpp"

namespace shell {

class Extension {
  public:
    virtual ~Extension() = default;

    // During Builder::build, before any web view exists: register web-process extension directories,
    // their initialisation data, user-message handlers. A failure fails the build with its text.
    virtual common::result<void> configure_web_context(WebKitWebContext* context, const App& app) {
        (void)context, (void)app;
        return {};
    }
    // A web view was created and has not loaded anything yet. `handle` carries its labels.
    virtual void web_view_created(WebKitWebView* view, const WebView& handle) { (void)view, (void)handle; }
    // The web view is about to be destroyed; `view` is still valid during the call.
    virtual void web_view_destroyed(WebKitWebView* view, const WebView& handle) { (void)view, (void)handle; }
    // The loop runs; called once, before the application's set-up hook.
    virtual void ready(const App& app) { (void)app; }
};

}  // namespace shell
