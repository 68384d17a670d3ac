// Trust for development servers: certificates that the extra authorities vouch for, checked per host.
#include "gtk_internal.hpp"

namespace shell::detail {

bool retry_with_extra_trust(AppState& app, WebViewState& view, const char* failing_uri, GTlsCertificate* certificate) {
    if (!app.extra_trust || !failing_uri || !certificate || !view.view) return false;
    GUri* uri = g_uri_parse(failing_uri, G_URI_FLAGS_NONE, nullptr);
    if (!uri) return false;
    std::string host = g_uri_get_host(uri) ? g_uri_get_host(uri) : "";
    int port = g_uri_get_port(uri);
    g_uri_unref(uri);
    if (host.empty()) return false;
    // One retry per host: a second failure after trusting it is a failure that stands.
    if (std::find(view.tls_hosts_allowed.begin(), view.tls_hosts_allowed.end(), host) != view.tls_hosts_allowed.end()) {
        return false;
    }
    GSocketConnectable* identity = g_network_address_new(host.c_str(), port > 0 ? port : 443);
    GError* error = nullptr;
    GTlsCertificateFlags problems =
        g_tls_database_verify_chain(app.extra_trust, certificate, G_TLS_DATABASE_PURPOSE_AUTHENTICATE_SERVER, identity,
                                    nullptr, G_TLS_DATABASE_VERIFY_NONE, nullptr, &error);
    g_object_unref(identity);
    g_clear_error(&error);
    if (problems != 0) return false;
    webkit_web_context_allow_tls_certificate_for_host(app.web_context, certificate, host.c_str());
    view.tls_hosts_allowed.push_back(host);
    // Loading from inside the failure would race with the engine finishing the failed load, which can
    // leave the view on about:blank; the load-changed handler starts it once that load has finished.
    view.retry_uri = failing_uri;
    return true;
}

}  // namespace shell::detail
