#pragma once
// The engine-neutral half of the command bridge on the UI side: the route of one call (access gate,
// then the components, then the application's handler) and the tables the core components keep per
// document (event listeners, resources). The backend's transport feeds calls in and carries events
// out; nothing here knows how. Main thread only.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/error.hpp"
#include "shell/app.hpp"
#include "shell/bridge.hpp"

namespace shell::detail {

// Something the page holds by id until it closes it (an image, ...).
struct Resource {
    virtual ~Resource() = default;
};

// A web view the bridge serves, and the window it is in (none while it is in none).
struct RoutedView {
    std::string window_label;
    std::string webview_label;
    WebView webview;
    std::optional<Window> window;
};

struct EventListener {
    std::string event;
    std::string webview_label;
    std::uint64_t document_id = 0;
    std::uint64_t callback = 0;
};

class BridgeRouter {
  public:
    explicit BridgeRouter(BridgeSettings settings);
    virtual ~BridgeRouter() = default;
    BridgeRouter(const BridgeRouter&) = delete;
    BridgeRouter& operator=(const BridgeRouter&) = delete;

    // The components that answer "plugin:<name>|<command>"; an application's own component of the
    // same name as one of these replaces it.
    void install_core_components(std::vector<Component>&& core);

    // Runs one call through the gate, the components and the handler. Exactly one answer reaches
    // `reply` (now or later). `payload_failure` is why the call's arguments could not be read.
    void handle(Invocation call, Reply reply, std::optional<common::Error> payload_failure);

    const BridgeSettings& settings() const { return settings_; }
    void set_app_info(AppInfo info) { app_info_ = std::move(info); }
    const AppInfo& app_info() const { return app_info_; }

    std::uint64_t add_listener(EventListener listener);
    bool remove_listener(std::string_view event, std::uint64_t id);
    // Each listener of `event` (only those in the web view `target`, when given), with its id.
    void for_each_listener(std::string_view event, const std::string* target,
                           const std::function<void(std::uint64_t id, const EventListener&)>& visit) const;
    std::size_t listener_count() const { return listeners_.size(); }
    // Delivers an event to every listener of `event`, or only to those in the web view `target`:
    // the transport's part.
    virtual void emit(std::string_view event, const nlohmann::json& payload, const std::string* target = nullptr) = 0;

    // The web views the bridge serves, in the order they came: the transport's part.
    virtual std::vector<RoutedView> routed_views() const = 0;
    // The first served web view labelled `webview_label`, and the first window labelled `window_label`
    // that holds a served web view.
    std::optional<WebView> find_webview(std::string_view webview_label) const;
    std::optional<Window> find_window(std::string_view window_label) const;

    // Resources belong to the calling document and go when it goes.
    std::uint64_t add_resource(const CallOrigin& owner, std::shared_ptr<Resource> resource);
    std::shared_ptr<Resource> resource(const CallOrigin& owner, std::uint64_t id) const;
    bool close_resource(const CallOrigin& owner, std::uint64_t id);
    std::size_t resource_count() const;

    // A document is gone for good: its listeners and resources go.
    void document_gone(std::uint64_t document);
    // Every document the web view has shown is gone (its page process ended, or the view itself).
    void web_view_documents_gone(std::string_view webview_label);

    // Status icons the application has put up, by id. Nothing on this platform adds one yet.
    std::map<std::string, std::shared_ptr<Resource>, std::less<>>& status_icons() { return status_icons_; }

  private:
    BridgeSettings settings_;
    std::map<std::string, Component, std::less<>> components_;
    AppInfo app_info_;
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

// Reads the page's JSON arguments: an object, at most `max_depth` levels deep.
common::result<nlohmann::json> parse_arguments(std::string_view command, std::string_view text);

}  // namespace shell::detail
