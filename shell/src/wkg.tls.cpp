// Trust for development servers: certificates that the extra authorities vouch for, checked per host.
#include <functional>
#include <string>
#include <thread>

#include "common/error.hpp"
#include "common/expected.hpp"
#include "common/log.hpp"
#include "gtk.internal.hpp"

namespace shell::detail {

namespace {

// The one check both ways of trusting go through: the chain must verify against the extra authorities
// alone, for this host and port.
bool vouched_for(GTlsDatabase* extra_trust, GTlsCertificate* certificate, const std::string& host, int port) {
    GSocketConnectable* identity = g_network_address_new(host.c_str(), port > 0 ? port : 443);
    GError* error = nullptr;
    GTlsCertificateFlags problems =
        g_tls_database_verify_chain(extra_trust, certificate, G_TLS_DATABASE_PURPOSE_AUTHENTICATE_SERVER, identity,
                                    nullptr, G_TLS_DATABASE_VERIFY_NONE, nullptr, &error);
    g_object_unref(identity);
    g_clear_error(&error);
    return problems == 0;
}

// A GLib error as a cause for the log: its message, domain and code.
std::string cause_of(const GError* error) {
    if (!error) return "no reason given";
    return std::string(error->message) + " [" + g_quark_to_string(error->domain) + " " + std::to_string(error->code) +
           "]";
}

// Runs on a worker: a handshake with the host in which only the extra authorities are trusted. A host
// they do not vouch for fails the handshake and is left to the engine's own checks; why is the cause.
common::result<GTlsCertificate*> fetch_vouched_certificate(GTlsDatabase* extra_trust, const std::string& host,
                                                           int port) {
    std::string where = host;
    where.append(":").append(std::to_string(port));
    const std::string text = "the extra authorities do not vouch for " + where;
    GError* error = nullptr;
    GSocketClient* client = g_socket_client_new();
    g_socket_client_set_timeout(client, 5);
    GSocketConnection* connection =
        g_socket_client_connect_to_host(client, host.c_str(), static_cast<guint16>(port), nullptr, &error);
    g_object_unref(client);
    if (!connection) {
        // Nothing was said about any certificate: the server could not be reached (offline, not started).
        std::string unreachable = "could not connect to ";
        unreachable.append(where).append(" to check its certificate");
        auto failed = common::fail(std::move(unreachable), common::Error(cause_of(error)));
        g_clear_error(&error);
        return failed;
    }
    GSocketConnectable* identity = g_network_address_new(host.c_str(), static_cast<guint16>(port));
    // The extra authorities are the connection's database from the start: the system's authorities are
    // never loaded into this process for it (they take several MiB).
    auto* tls = static_cast<GIOStream*>(
        g_initable_new(g_tls_backend_get_client_connection_type(g_tls_backend_get_default()), nullptr, &error,
                       "base-io-stream", connection, "server-identity", identity, "database", extra_trust, nullptr));
    g_object_unref(identity);
    common::result<GTlsCertificate*> certificate =
        common::fail(text, common::Error("the server's certificate does not verify for this host"));
    if (!tls) {
        certificate = common::fail("could not start a secure connection to " + where, common::Error(cause_of(error)));
    } else if (!g_tls_connection_handshake(G_TLS_CONNECTION(tls), nullptr, &error)) {
        certificate = common::fail(text, common::Error("handshake: " + cause_of(error)));
    } else {
        GTlsCertificate* peer = g_tls_connection_get_peer_certificate(G_TLS_CONNECTION(tls));
        if (peer && vouched_for(extra_trust, peer, host, port)) certificate = G_TLS_CERTIFICATE(g_object_ref(peer));
    }
    g_clear_error(&error);
    if (tls) {
        g_io_stream_close(tls, nullptr, nullptr);
        g_object_unref(tls);
    }
    g_io_stream_close(G_IO_STREAM(connection), nullptr, nullptr);
    g_object_unref(connection);
    return certificate;
}

void apply(AppState& app, VouchedHost& vouched) {
    std::lock_guard lock(vouched.mutex);
    if (vouched.applied || !vouched.certificate) return;
    webkit_web_context_allow_tls_certificate_for_host(app.web_context, vouched.certificate, vouched.host.c_str());
    vouched.applied = true;
}

}  // namespace

void vouch_ahead(AppState& app, const std::string& address) {
    if (!app.extra_trust) return;
    GUri* uri = g_uri_parse(address.c_str(), G_URI_FLAGS_NONE, nullptr);
    if (!uri) return;
    const bool https = g_strcmp0(g_uri_get_scheme(uri), "https") == 0;
    std::string host = g_uri_get_host(uri) ? g_uri_get_host(uri) : "";
    const int port = g_uri_get_port(uri) > 0 ? g_uri_get_port(uri) : 443;
    g_uri_unref(uri);
    if (!https || host.empty()) return;
    for (const auto& known : app.vouched_hosts) {
        if (known->host == host && known->port == port) return;
    }
    auto vouched = std::make_shared<VouchedHost>();
    vouched->host = host;
    vouched->port = port;
    app.vouched_hosts.push_back(vouched);
    auto* extra_trust = G_TLS_DATABASE(g_object_ref(app.extra_trust));
    std::weak_ptr<AppState> weak_app = app.weak_self();
    std::thread([vouched, extra_trust, weak_app] {
        auto fetched = fetch_vouched_certificate(extra_trust, vouched->host, vouched->port);
        g_object_unref(extra_trust);
        // Not a failure of the application: the engine's own checks decide about such a host.
        if (!fetched) common::log::info("{}", common::describe(fetched.error()));
        GTlsCertificate* certificate = fetched ? *fetched : nullptr;
        {
            std::lock_guard lock(vouched->mutex);
            vouched->certificate = certificate;
            vouched->checked = true;
        }
        if (!certificate) return;
        // The engine belongs to the main thread. A window that loaded before this arrived has had its first
        // load fail and retried it (retry_with_extra_trust); the trust still serves its later loads.
        auto task = new std::function<void()>([vouched, weak_app] {
            if (auto app = weak_app.lock()) apply(*app, *vouched);
        });
        g_idle_add_full(
            G_PRIORITY_DEFAULT,
            [](gpointer data) -> gboolean {
                (*static_cast<std::function<void()>*>(data))();
                return G_SOURCE_REMOVE;
            },
            task, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    }).detach();
}

void apply_vouched(AppState& app) {
    for (const auto& vouched : app.vouched_hosts) apply(app, *vouched);
}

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
    if (!vouched_for(app.extra_trust, certificate, host, port)) return false;
    webkit_web_context_allow_tls_certificate_for_host(app.web_context, certificate, host.c_str());
    view.tls_hosts_allowed.push_back(host);
    // Loading from inside the failure would race with the engine finishing the failed load, which can
    // leave the view on about:blank; the load-changed handler starts it once that load has finished.
    view.retry_uri = failing_uri;
    return true;
}

}  // namespace shell::detail
