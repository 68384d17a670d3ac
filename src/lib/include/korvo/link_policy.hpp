#pragma once
// Which addresses stay in the window and which go to the user's default browser.
#include "shell/webview.hpp"
#include "webstd/url.hpp"

namespace korvo {

// Everything stays inside the web view except local files.
bool allow_navigation(const webstd::Url& url);

// A page never gets a second window: web addresses go to the browser, everything else nowhere.
shell::NewWindowResponse handle_new_window(const webstd::Url& url, const shell::NewWindowFeatures& features);

// Hands http and https addresses, as the parser serialises them, to launch_url; ignores the rest.
void open_in_browser(const webstd::Url& url);

}  // namespace korvo
