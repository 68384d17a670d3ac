#pragma once
// The UI-process half of the command bridge on WebKitGTK. Platform-internal.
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
#include "shell/bridge.hpp"

namespace shell::detail {

// Something the page holds by id until it closes it (an image, ...).
struct Resource {
    virtual ~Resource() = default;
};

struct BridgeView {
    WebKitWebView* view = nullptr;
    std::string window_label;
    std::string webview_label;
    gulong message_handler = 0;
    gulong crash_handler = 0;
};

struct EventListener {
    std::string event;
    std::string webview_label;
    std::uint64_t document_id = 0;
    std::uint64_t callback = 0;
};

class GtkBridge {
  public:
    explicit GtkBridge(BridgeSettings settings);
    ~GtkBridge();
    GtkBridge(const GtkBridge&) = delete;
    GtkBridge& operator=(const GtkBridge&) = delete;

    // Where the web extension module lives: "<exe>/../Frameworks/shell-webext" in a bundle, else the
    // build tree's folder. Fails when neither holds it.
    static common::result<std::string> locate_extension_directory();

    // Before the first web view of `context` exists. `directory` holds the web extension module
    // (and nothing the shell does not want loaded into its pages).
    void configure(WebKitWebContext* context, std::string directory);
    void set_app_info(AppInfo info) { app_info_ = std::move(info); }
    void attach(WebKitWebView* view, std::string window_label, std::string webview_label);
    void detach(WebKitWebView* view);

    // Delivers an event to every listener of `event`, or only to those in the web view `target`.
    void emit(std::string_view event, const nlohmann::json& payload, const std::string* target = nullptr);

    // For the core components.
    const AppInfo& app_info() const { return app_info_; }
    const std::vector<BridgeView>& views() const { return views_; }
    const BridgeView* find_view(std::string_view webview_label) const;
    std::uint64_t add_listener(EventListener listener);
    bool remove_listener(std::string_view event, std::uint64_t id);
    // Resources belong to the calling document and go when it goes.
    std::uint64_t add_resource(const CallOrigin& owner, std::shared_ptr<Resource> resource);
    std::shared_ptr<Resource> resource(const CallOrigin& owner, std::uint64_t id) const;
    bool close_resource(const CallOrigin& owner, std::uint64_t id);
    std::size_t listener_count() const { return listeners_.size(); }
    std::size_t resource_count() const;
    // Status icons the application has put up, by id. Nothing on this platform adds one yet.
    std::map<std::string, std::shared_ptr<Resource>, std::less<>>& status_icons() { return status_icons_; }

    // Runs one call through the gate, the components and the handler. Exactly one answer reaches
    // `reply` (now or later).
    void handle(Invocation call, Reply reply, std::optional<std::string> payload_failure);

  private:
    static gboolean on_user_message(WebKitWebView* view, WebKitUserMessage* message, gpointer self);
    void receive(WebKitWebView* view, WebKitUserMessage* message);
    void receive_batch(WebKitWebView* view, WebKitUserMessage* message);
    // One call from its (ay uri, ay origin, ay command, t document, b bytes?, ay payload, ...) fields, answered
    // through `sink`.
    void run_call(WebKitWebView* view, GVariant* fields, Reply::Sink sink);
    void document_gone(std::uint64_t document);
    // Drops the listeners and resources of every document the view has shown.
    void forget_view_documents(WebKitWebView* view);

    BridgeSettings settings_;
    std::map<std::string, Component, std::less<>> components_;
    AppInfo app_info_;
    std::vector<BridgeView> views_;
    std::map<std::uint64_t, EventListener> listeners_;
    std::uint64_t next_listener_ = 1;
    struct DocumentResources {
        std::string webview_label;
        std::map<std::uint64_t, std::shared_ptr<Resource>> held;
    };
    std::map<std::uint64_t, DocumentResources> resources_;  // by document
    std::uint64_t next_resource_ = 1;
    std::map<std::string, std::shared_ptr<Resource>, std::less<>> status_icons_;
};

// The shell's nine core components, working on `bridge` (which outlives them).
std::vector<Component> core_components(GtkBridge& bridge);

// Reads the page's JSON arguments: an object, at most `max_depth` levels deep.
common::result<nlohmann::json> parse_arguments(std::string_view command, std::string_view text);

}  // namespace shell::detail
