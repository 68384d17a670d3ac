#include "korvo/link_policy.hpp"

#include "korvo/launch_url.hpp"

namespace korvo {

bool allow_navigation(const webstd::Url& url) { return url.scheme() != "file"; }

shell::NewWindowResponse handle_new_window(const webstd::Url& url, const shell::NewWindowFeatures&) {
    open_in_browser(url);
    return shell::NewWindowResponse::deny;
}

void open_in_browser(const webstd::Url& url) {
    // Other schemes (mailto, about, data, blob, ...) are dropped without a word.
    if (url.scheme() == "https" || url.scheme() == "http") launch_url(url.href());
}

}  // namespace korvo
