#pragma once
// A handle to a web view. Like a window handle it is a reference: the shell owns the web view, and
// every operation fails with a text once the web view is gone. Main thread only, unless noted.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/expected.hpp"
#include "shell/window_config.hpp"
#include "webstd/url.hpp"

namespace shell {

namespace detail {
struct WebViewCore;
struct Access;  // the platform code's way to the objects behind handles
}

// Consulted before every navigation of the web view, of the top frame and of sub-frames (downloads
// excepted). True lets it happen; false leaves the frame on its current document.
using NavigationHandler = std::function<bool(const webstd::Url& url)>;

// What a page asked for besides the address when it opened a window; given for information.
struct NewWindowFeatures {
    std::optional<Size> size;
    std::optional<Position> position;
};

enum class NewWindowResponse { deny };

// Consulted when a page asks for a new window (a link with a target of its own, window.open). The
// shell creates nothing whatever the answer: deny is the only response it offers.
using NewWindowHandler = std::function<NewWindowResponse(const webstd::Url& url, const NewWindowFeatures& features)>;

enum class ScriptFrames { top_frame_only, all_frames };

// A script run at document start, before any script of the page itself.
struct InitializationScript {
    std::string source;
    ScriptFrames frames = ScriptFrames::top_frame_only;
};

class WebView {
  public:
    const std::string& label() const { return label_; }
    const std::string& window_label() const { return window_label_; }

    // The address of the document in the top frame.
    common::result<std::string> url() const;
    // Loads an address in the top frame; the navigation handler is consulted as for any navigation.
    common::result<void> navigate(std::string_view url);
    common::result<void> reload();
    // Runs `source` in the top frame's document; `done` gets the result as JSON text ("null" for
    // undefined) or the script's exception text. `done` runs on the main thread.
    void evaluate_script(const std::string& source, std::function<void(common::result<std::string>)> done) const;

    bool exists() const { return !state_.expired(); }

  private:
    friend struct detail::Access;
    friend struct detail::WebViewCore;
    friend class Window;
    WebView(std::weak_ptr<detail::WebViewCore> state, std::string label, std::string window_label);
    std::weak_ptr<detail::WebViewCore> state_;
    std::string label_;
    std::string window_label_;
};

}  // namespace shell
