// What a page may have of the engine's permission requests. Pointer lock is the window's own: the
// engine grants it to any page that asks on a click, in any frame, without asking anyone, and a frame of
// another site could then take the pointer away from the user. Here it goes to the top-level document
// only when it is of the origin of the window's content address; sub-frames of another origin are
// refused in the web process (shell/webext/pointer_lock.cpp), which knows which frame asks. Every other
// request keeps the engine's answer, which is no.
#include "common/log.hpp"
#include "gtk.internal.hpp"
#include "webstd/url.hpp"

namespace shell::detail {
namespace {

std::shared_ptr<WebViewState> state_of(WebKitWebView* view) {
    auto* slot = static_cast<std::shared_ptr<WebViewState>*>(g_object_get_data(G_OBJECT(view), "shell-web-view"));
    return slot ? *slot : nullptr;
}

// "null" for an address without an origin of its own, or none at all: such a document never matches.
std::string origin_of(const char* address) {
    if (!address) return "null";
    auto url = webstd::parse_url(address);
    return url ? url->origin() : std::string("null");
}

gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer) {
    if (!WEBKIT_IS_POINTER_LOCK_PERMISSION_REQUEST(request)) return FALSE;
    auto state = state_of(view);
    const std::string origin = origin_of(webkit_web_view_get_uri(view));
    if (state && origin != "null" && origin == state->content_origin) {
        webkit_permission_request_allow(request);
    } else {
        common::log::debug("pointer lock refused to {} in window `{}`: only {} may lock the pointer", origin,
                           state ? state->window_label : std::string(), state ? state->content_origin : "");
        webkit_permission_request_deny(request);
    }
    return TRUE;
}

}  // namespace

void guard_permissions(WebViewState& state, const std::string& content_address) {
    state.content_origin = origin_of(content_address.c_str());
    g_signal_connect(state.view, "permission-request", G_CALLBACK(on_permission_request), nullptr);
}

}  // namespace shell::detail
