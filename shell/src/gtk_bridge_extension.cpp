// Plugs the command bridge into the shell's extension points.
#include "gtk_bridge.hpp"
#include "gtk_extension.hpp"

namespace shell {
namespace {

// Holds the bridge by value, so the bridge lives exactly as long as this extension.
class BridgeExtension final : public Extension {
  public:
    explicit BridgeExtension(BridgeSettings settings) : bridge_(std::move(settings)) {}

    common::result<void> configure_web_context(WebKitWebContext* context, const App& app) override {
        // Located first, so that a missing extension library returns its error before the bridge
        // connects anything to the context.
        auto directory = detail::GtkBridge::locate_extension_directory();
        if (!directory) return common::fail(directory.error());
        bridge_.set_app_info(app.info());
        bridge_.configure(context, std::move(*directory));
        return {};
    }
    void web_view_created(WebKitWebView* view, const WebView& handle) override {
        // The bridge keeps these labels beside the view pointer and later uses them as the origin
        // of calls arriving on that view.
        bridge_.attach(view, handle.window_label(), handle.label());
    }
    void web_view_destroyed(WebKitWebView* view, const WebView&) override { bridge_.detach(view); }

  private:
    detail::GtkBridge bridge_;
};

}  // namespace

std::shared_ptr<Extension> bridge_extension(BridgeSettings settings) {
    return std::make_shared<BridgeExtension>(std::move(settings));
}

}  // namespace shell
