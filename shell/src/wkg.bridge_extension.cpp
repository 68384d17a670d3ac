// Plugs the command bridge into the shell's extension points.
#include "wkg.bridge.hpp"
#include "gtk.internal.hpp"
#include "shell/extension.hpp"

namespace shell {
namespace {

// Forwards the shell's extension hooks to the one command bridge it owns: configuring gives that
// bridge the app's info and web context, and views are then attached as they are created and
// detached as they are destroyed.
class BridgeExtension final : public Extension {
  public:
    explicit BridgeExtension(BridgeSettings settings) : bridge_(std::move(settings)) {}

    common::result<void> configure(const App& app) override {
        auto directory = detail::GtkBridge::locate_extension_directory();
        // Without the web extension module the error goes back to the caller before the bridge is
        // given anything.
        if (!directory) return common::fail(directory.error());
        bridge_.set_app_info(app.info());
        bridge_.configure(detail::app_state(app)->web_context, std::move(*directory));
        return {};
    }
    void web_view_created(const WebView& view) override {
        bridge_.attach(detail::native_web_view(view), view.window_label(), view.label());
    }
    void web_view_destroyed(const WebView& view) override { bridge_.detach(detail::native_web_view(view)); }

  private:
    // Held by value, so the bridge lives exactly as long as the shared extension object.
    detail::GtkBridge bridge_;
};

}  // namespace

std::shared_ptr<Extension> bridge_extension(BridgeSettings settings) {
    return std::make_shared<BridgeExtension>(std::move(settings));
}

}  // namespace shell
