#pragma once
// The UI-process transport of the command bridge on WebKitGTK: calls in, answers and events out.
// The route of a call and the per-document tables are BridgeRouter's. Backend-internal.
//
// Transport: a web extension (shell/webext) installs the page global in every frame and sends each
// call as a WebKitUserMessage carrying the calling document's own address and origin; calls arrive here on the
// web view's "user-message-received" signal and are answered with webkit_user_message_send_reply.
// Everything here runs on the main thread except Reply sinks, which hop to it.
#include <webkit2/webkit2.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/app.hpp"
#include "bridge_router.hpp"
#include "shell/bridge.hpp"

namespace shell::detail {

struct BridgeView {
    WebKitWebView* view = nullptr;
    std::string window_label;
    std::string webview_label;
    gulong message_handler = 0;
    gulong crash_handler = 0;
};

class GtkBridge final : public BridgeRouter {
  public:
    explicit GtkBridge(BridgeSettings settings);
    ~GtkBridge() override;

    // Where the web extension module lives: "<exe>/../Frameworks/shell-webext" in a bundle, else the
    // build tree's folder. Fails when neither holds it.
    static common::result<std::string> locate_extension_directory();

    // Before the first web view of `context` exists. `directory` holds the web extension module
    // (and nothing the shell does not want loaded into its pages).
    void configure(WebKitWebContext* context, std::string directory);
    void attach(WebKitWebView* view, std::string window_label, std::string webview_label);
    void detach(WebKitWebView* view);

    void emit(std::string_view event, const nlohmann::json& payload, const std::string* target = nullptr) override;

    std::vector<RoutedView> routed_views() const override;
    const BridgeView* find_view(std::string_view webview_label) const;

  private:
    static gboolean on_user_message(WebKitWebView* view, WebKitUserMessage* message, gpointer self);
    void receive(WebKitWebView* view, WebKitUserMessage* message);
    void receive_batch(WebKitWebView* view, WebKitUserMessage* message);
    // One call from its (ay uri, ay origin, ay command, t document, b bytes?, ay payload, ...) fields, answered
    // through `sink`.
    void run_call(WebKitWebView* view, GVariant* fields, Reply::Sink sink);
    // Drops the listeners and resources of every document the view has shown.
    void forget_view_documents(WebKitWebView* view);

    std::vector<BridgeView> views_;
};

}  // namespace shell::detail
