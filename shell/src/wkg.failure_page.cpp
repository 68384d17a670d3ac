// A window's own failure page: shown when its page cannot reach the server, when the server's certificate
// is refused, or when the web process keeps crashing. It comes from the application's assets, is shown on
// the shell's scheme (never on the failed address's origin, so no remote grant applies to it) and holds
// no script: its "Try again" is a plain link to the address the user was on. Retries run here: with
// backoff, and at once when the network monitor reports a change. It is never an entry of the view's
// history of its own (see show_now).
#include <algorithm>
#include <array>

#include <nlohmann/json.hpp>

#include "common/log.hpp"
#include "gtk.internal.hpp"

namespace shell::detail {
namespace {

// Seconds before each automatic retry; the last one repeats.
constexpr std::array<int, 7> retry_delays = {1, 2, 4, 8, 15, 30, 60};
// Crashes of the web process within this window show the failure page instead of a reload.
constexpr gint64 crash_window_us = 60 * G_USEC_PER_SEC;
constexpr size_t crashes_before_page = 2;

std::shared_ptr<WebViewState> state_of(WebKitWebView* view) {
    auto* slot = static_cast<std::shared_ptr<WebViewState>*>(g_object_get_data(G_OBJECT(view), "shell-web-view"));
    return slot ? *slot : nullptr;
}

bool is_web_address(const std::string& address) {
    return address.starts_with("https://") || address.starts_with("http://");
}

std::string escape_html(std::string_view text) {
    std::string escaped;
    for (char c : text) {
        switch (c) {
            case '&':
                escaped += "&amp;";
                break;
            case '<':
                escaped += "&lt;";
                break;
            case '>':
                escaped += "&gt;";
                break;
            case '"':
                escaped += "&quot;";
                break;
            case '\'':
                escaped += "&#39;";
                break;
            default:
                escaped += c;
        }
    }
    return escaped;
}

const char* kind_name(FailureKind kind) {
    switch (kind) {
        case FailureKind::offline:
            return "offline";
        case FailureKind::certificate:
            return "certificate";
        case FailureKind::crashed:
            return "crashed";
    }
    return "offline";
}

// The template's {{name}} fields, each replaced by its escaped value.
std::string render(std::string page, const std::vector<std::pair<std::string, std::string>>& fields) {
    for (const auto& [name, value] : fields) {
        const std::string field = "{{" + name + "}}";
        const std::string escaped = escape_html(value);
        for (size_t at = page.find(field); at != std::string::npos; at = page.find(field, at + escaped.size())) {
            page.replace(at, field.size(), escaped);
        }
    }
    return page;
}

bool automatic_retries(FailureKind kind) { return kind != FailureKind::crashed; }

int next_delay(const FailureState& failure) {
    return retry_delays[std::min<size_t>(size_t(failure.attempts), retry_delays.size() - 1)];
}

void cancel_retry(FailureState& failure) {
    if (failure.retry_source) g_source_remove(failure.retry_source);
    failure.retry_source = 0;
}

void retry_now(WebViewState& state) {
    cancel_retry(state.failure);
    if (!state.view || state.failure.address.empty()) return;
    ++state.failure.attempts;
    common::log::info("window `{}` tries {} again (attempt {})", state.window_label, state.failure.address,
                      state.failure.attempts);
    load_address(state, state.failure.address);
}

gboolean on_retry_due(gpointer data) {
    auto* weak = static_cast<std::weak_ptr<WebViewState>*>(data);
    if (auto state = weak->lock()) {
        state->failure.retry_source = 0;
        retry_now(*state);
    }
    return G_SOURCE_REMOVE;
}

void schedule_retry(const std::shared_ptr<WebViewState>& state) {
    cancel_retry(state->failure);
    state->failure.retry_source = g_timeout_add_seconds_full(
        G_PRIORITY_DEFAULT, guint(next_delay(state->failure)), on_retry_due, new std::weak_ptr<WebViewState>(state),
        [](gpointer data) { delete static_cast<std::weak_ptr<WebViewState>*>(data); });
}

// Swaps the shown failure page's document for a new rendering, in a script world of the shell's own. No
// script of the page runs: the new elements are parsed inert and adopted.
void fill_in_place(WebKitWebView* view, const std::string& html) {
    std::string script = "document.replaceChild(document.adoptNode(new DOMParser().parseFromString(";
    script.append(nlohmann::json(html).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    script.append(", 'text/html').documentElement), document.documentElement);");
    webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()), "shell-failure-page",
                                        nullptr, nullptr, nullptr, nullptr);
}

// Loads the failure page in place of the failed address; a retry follows when the kind has them.
void show_now(const std::shared_ptr<WebViewState>& state) {
    auto app = state->app.lock();
    if (!app || !state->view) return;
    auto asset = app->context.assets.find("/" + state->failure_page);
    if (asset == app->context.assets.end()) return;
    auto page = decode_asset(asset->second);
    if (!page) return;  // the application's own asset; a broken one leaves the engine's page in place
    FailureState& failure = state->failure;
    failure.pending = false;
    const bool retries = automatic_retries(failure.kind);
    const std::string html =
        render(std::move(*page), {{"kind", kind_name(failure.kind)},
                                  {"address", failure.address},
                                  {"detail", failure.detail},
                                  {"retry_seconds", retries ? std::to_string(next_delay(failure)) : ""}});
    if (failure.shown) {
        // Still on screen (a retry failed before anything else committed): filled in again where it is,
        // for another load of it would be another entry of the history.
        fill_in_place(state->view, html);
    } else {
        const std::string base = std::string(local_scheme) + "://localhost/" + state->failure_page;
        failure.loading_page = true;
        // The document lives on the shell's scheme (base), but its history entry is the address it stands
        // for: going back or forward onto it loads that address again rather than the bare template, and a
        // retry that gets through replaces the entry instead of stacking a page after it.
        webkit_web_view_load_alternate_html(state->view, html.c_str(), failure.address.c_str(), base.c_str());
    }
    if (retries) schedule_retry(state);
}

// Loads started from inside a failure race with the engine finishing the failed load, so the page is
// shown once that load has finished (see on_load_changed).
void show_after_load(WebViewState& state, FailureKind kind, std::string address, std::string detail) {
    state.failure.kind = kind;
    state.failure.address = std::move(address);
    state.failure.detail = std::move(detail);
    state.failure.pending = true;
    cancel_retry(state.failure);
}

gboolean on_load_failed(WebKitWebView* view, WebKitLoadEvent, char* failing_uri, GError* error, gpointer) {
    auto state = state_of(view);
    if (!state || state->failure_page.empty() || !failing_uri || !is_web_address(failing_uri)) return FALSE;
    // Stopped, replaced by another navigation, or turned into a download: nothing failed.
    if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
        error->domain == WEBKIT_POLICY_ERROR || error->domain == WEBKIT_DOWNLOAD_ERROR) {
        return FALSE;
    }
    common::log::info("window `{}` could not load {}: {} [{} {}]", state->window_label, failing_uri, error->message,
                      g_quark_to_string(error->domain), error->code);
    show_after_load(*state, FailureKind::offline, failing_uri, error->message);
    return TRUE;
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
    auto state = state_of(view);
    if (!state) return;
    FailureState& failure = state->failure;
    if (event == WEBKIT_LOAD_COMMITTED) {
        if (failure.loading_page) {
            failure.loading_page = false;
            failure.shown = true;
        } else if (failure.shown || failure.attempts > 0) {
            // A page of its own arrived (a retry, "Try again", or another address): the failure is over.
            cancel_retry(failure);
            failure.shown = false;
            failure.attempts = 0;
        }
    } else if (event == WEBKIT_LOAD_FINISHED && failure.pending) {
        show_now(state);
    } else if (event == WEBKIT_LOAD_FINISHED && !failure.shown) {
        const char* uri = webkit_web_view_get_uri(view);
        common::log::info("window `{}` loaded {}", state->window_label, uri ? uri : "");
    }
}

gboolean on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer) {
    auto state = state_of(view);
    if (!state || reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return FALSE;  // ended on purpose: stays down
    FailureState& failure = state->failure;
    const gint64 now = g_get_monotonic_time();
    std::erase_if(failure.crashes, [now](gint64 at) { return now - at > crash_window_us; });
    failure.crashes.push_back(now);
    // A page that outgrew its memory limit would run into it again; one that crashed twice in a minute
    // would crash again. Each gets the failure page rather than a reload loop.
    const bool give_up =
        reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT || failure.crashes.size() >= crashes_before_page;
    common::log::warn("the web process of window `{}` {} ({} in the last minute){}", state->window_label,
                      reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed" : "exceeded its memory limit",
                      failure.crashes.size(), give_up ? "" : "; reloading the page");
    if (!give_up) {
        reload_page(*state);
        return FALSE;
    }
    if (state->failure_page.empty()) return FALSE;
    const char* uri = webkit_web_view_get_uri(view);
    // On the failure page already, the address to return to stays the one it was shown for; with nothing
    // committed the engine has forgotten the address, and it is the one the view was sent to.
    std::string address = failure.shown ? failure.address : uri && *uri ? std::string(uri) : state->sent_to;
    if (!is_web_address(address)) return FALSE;
    cancel_retry(failure);
    failure.shown = false;  // the document went with its process: the page is loaded afresh
    failure.kind = FailureKind::crashed;
    failure.address = std::move(address);
    failure.detail = reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "the page used too much memory"
                                                                        : "the page stopped unexpectedly";
    show_now(state);
    return FALSE;
}

void on_network_changed(GNetworkMonitor*, gboolean available, gpointer data) {
    auto state = state_of(WEBKIT_WEB_VIEW(data));
    if (!state || !available || !state->failure.shown || !automatic_retries(state->failure.kind)) return;
    retry_now(*state);
}

std::string certificate_problem(GTlsCertificateFlags errors) {
    if (errors & G_TLS_CERTIFICATE_BAD_IDENTITY) return "the certificate belongs to another site";
    if (errors & G_TLS_CERTIFICATE_EXPIRED) return "the certificate has expired";
    if (errors & G_TLS_CERTIFICATE_NOT_ACTIVATED) return "the certificate is not valid yet";
    if (errors & G_TLS_CERTIFICATE_REVOKED) return "the certificate has been revoked";
    if (errors & G_TLS_CERTIFICATE_UNKNOWN_CA) return "the certificate is not signed by a trusted authority";
    if (errors & G_TLS_CERTIFICATE_INSECURE) return "the certificate uses an insecure algorithm";
    return "the certificate is not valid";
}

}  // namespace

void watch_failures(AppState&, const std::shared_ptr<WebViewState>& state) {
    WebKitWebView* view = state->view;
    g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), nullptr);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), nullptr);
    // Disconnected with the view.
    g_signal_connect_object(g_network_monitor_get_default(), "network-changed", G_CALLBACK(on_network_changed), view,
                            GConnectFlags(0));
}

bool show_certificate_failure(AppState&, WebViewState& state, const char* failing_uri, GTlsCertificateFlags errors) {
    if (state.failure_page.empty() || !failing_uri || !is_web_address(failing_uri)) return false;
    common::log::info("window `{}` could not load {}: {}", state.window_label, failing_uri,
                      certificate_problem(errors));
    show_after_load(state, FailureKind::certificate, failing_uri, certificate_problem(errors));
    return true;
}

}  // namespace shell::detail
