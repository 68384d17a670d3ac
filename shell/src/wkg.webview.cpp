// Web views: document-start scripts, the navigation and new-window handlers, drag-and-drop, throttling.
#include <cstring>
#include <utility>

#include "common/log.hpp"
#include "gtk.internal.hpp"

namespace shell {
namespace detail {
namespace {

// Finds the state through the slot that create_web_view or web_view_handle attached to the view;
// null if neither did. The copy is a strong reference, so a handler can go on using the state even
// if the view and its slot go away while it runs.
std::shared_ptr<WebViewState> state_of(WebKitWebView* view) {
    auto* slot = static_cast<std::shared_ptr<WebViewState>*>(g_object_get_data(G_OBJECT(view), "shell-web-view"));
    return slot ? *slot : nullptr;
}

// An address the engine reports, as the URL standard parses it; none if it does not parse.
std::optional<webstd::Url> parse(const char* uri) {
    if (!uri) return std::nullopt;
    auto url = webstd::parse_url(uri);
    if (!url) return std::nullopt;
    return *url;
}

// The parameters of the header are not asked for, only its first word, compared without regard to
// case: `Attachment; filename="a.pdf"` counts, `inline` does not. A response without headers, or
// without this header, is not an attachment.
bool is_attachment(WebKitURIResponse* response) {
    SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
    char* disposition = nullptr;
    if (!headers || !soup_message_headers_get_content_disposition(headers, &disposition, nullptr)) return false;
    const bool attachment = g_ascii_strcasecmp(disposition, "attachment") == 0;
    g_free(disposition);
    return attachment;
}

// TRUE means that the decision has been taken here; FALSE leaves it to the engine's default. The
// response case has to be dealt with first, because the code after it casts the decision to a
// navigation decision, which a response decision is not.
gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
        // What the server marks as an attachment, or what no page can show, is saved rather than shown.
        auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
        if (is_attachment(webkit_response_policy_decision_get_response(response)) ||
            !webkit_response_policy_decision_is_mime_type_supported(response)) {
            webkit_policy_decision_download(decision);
            return TRUE;
        }
        return FALSE;
    }
    auto state = state_of(view);
    if (!state) return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        // A link with a target of its own: let it through to "create", which consults the new-window handler
        // once for links and scripts alike.
        webkit_policy_decision_use(decision);
        return TRUE;
    }
    // Without a handler nothing is restricted: the engine's default lets the navigation go ahead.
    if (!state->navigation) return FALSE;
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    auto url = parse(webkit_uri_request_get_uri(request));
    // An address that does not parse is not one the handler could approve.
    if (!url || !state->navigation(*url)) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    webkit_policy_decision_use(decision);
    return TRUE;
}

// Returning null tells the engine that no view was made for the request. An address that does not
// parse ends here, before the handler hears of it.
GtkWidget* on_create(WebKitWebView* view, WebKitNavigationAction* action, gpointer) {
    auto state = state_of(view);
    if (!state || !state->new_window) return nullptr;
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = webkit_uri_request_get_uri(request);
    // A window opened without an address is about:blank.
    auto url = parse(uri && *uri ? uri : "about:blank");
    if (!url) return nullptr;
    // Left at its defaults: the handler learns the address, but no size or position the page asked
    // for.
    NewWindowFeatures features;
    (void)state->new_window(*url, features);
    // Deny is the only answer: the application never gets a second web view from a page.
    return nullptr;
}

// TRUE stops the engine's own error handling. The retry is tried first: if it accepts the
// certificate it only notes the address in the state, and on_load_changed loads it when this
// failed load has finished. Otherwise the failure is shown.
gboolean on_tls_error(WebKitWebView* view, char* failing_uri, GTlsCertificate* certificate, GTlsCertificateFlags errors,
                      gpointer) {
    auto state = state_of(view);
    auto app = state ? state->app.lock() : nullptr;
    if (!app) return FALSE;
    if (retry_with_extra_trust(*app, *state, failing_uri, certificate)) return TRUE;
    // Refused for good: never offered for bypassing.
    return show_certificate_failure(*app, *state, failing_uri, errors) ? TRUE : FALSE;
}

// The engine reports FINISHED after a failed load too, so a first page that fails also releases
// the work waiting in after_first_load, even when a retry follows.
void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
    if (event != WEBKIT_LOAD_FINISHED) return;
    auto state = state_of(view);
    if (!state) return;
    if (auto app = state->app.lock()) load_ended(*app);
    if (state->retry_uri.empty()) return;
    // The address is taken out before the load starts. Left in place, it would be found again when
    // the retried load finishes, and the page would load over and over.
    load_address(*state, std::exchange(state->retry_uri, std::string()));
}

// With interception on, dropped files are the shell's and the page never sees them; other drags (text,
// links, the page's own elements) stay the page's.
bool carries_files(GdkDragContext* context) {
    // Decides by the names of the offered formats alone, without fetching the dragged data. The
    // list belongs to the drag context and is not freed here; each name is a fresh copy and is.
    for (GList* target = gdk_drag_context_list_targets(context); target; target = target->next) {
        char* name = gdk_atom_name(GDK_POINTER_TO_ATOM(target->data));
        bool files = name && std::strcmp(name, "text/uri-list") == 0;
        g_free(name);
        if (files) return true;
    }
    return false;
}

// Runs before the web view's own drag handling, and TRUE keeps the signal from getting there. GTK
// then expects the handler to have set a status itself; the copy action shows the user that a drop
// is possible.
gboolean on_drag_motion_intercepted(GtkWidget*, GdkDragContext* context, gint, gint, guint time, gpointer) {
    if (!carries_files(context)) return FALSE;
    gdk_drag_status(context, GDK_ACTION_COPY, time);
    return TRUE;
}

gboolean on_drag_drop_intercepted(GtkWidget*, GdkDragContext* context, gint, gint, guint time, gpointer) {
    if (!carries_files(context)) return FALSE;
    // Ends the drag without asking for its data. The second FALSE matters for files: it tells the
    // source not to delete the originals.
    gtk_drag_finish(context, FALSE, FALSE, time);
    return TRUE;
}

// Drops the view's own reference only; the state lives on while anyone else holds it.
void free_state_slot(gpointer data) { delete static_cast<std::shared_ptr<WebViewState>*>(data); }

// Keeps the page running at full rate when its window is hidden, minimised or covered.
void disable_background_throttling(WebKitSettings* settings) {
    // Matched by name against what the running engine offers, so a name it does not know is passed
    // over silently.
    static constexpr const char* throttling_features[] = {
        "HiddenPageDOMTimerThrottling",
        "HiddenPageDOMTimerThrottlingAutoIncreases",
        "HiddenPageCSSAnimationSuspension",
        "PageVisibilityBasedProcessSuppression",
    };
    WebKitFeatureList* features = webkit_settings_get_all_features();
    for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
        WebKitFeature* feature = webkit_feature_list_get(features, i);
        const char* identifier = webkit_feature_get_identifier(feature);
        for (const char* wanted : throttling_features) {
            if (std::strcmp(identifier, wanted) == 0) webkit_settings_set_feature_enabled(settings, feature, FALSE);
        }
    }
    // The features belong to the list, so it can be released only after the last one has been
    // used.
    webkit_feature_list_unref(features);
}

// The caller owns the returned reference and must release it.
WebKitSettings* settings_for(const WindowConfig& config) {
    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_javascript(settings, !config.javascript_disabled);
#ifdef NDEBUG
    constexpr bool debug_build = false;
#else
    constexpr bool debug_build = true;
#endif
    // An explicit choice in the configuration wins in either direction; without one, the developer
    // tools are on in debug builds and off in release builds.
    webkit_settings_set_enable_developer_extras(settings, config.devtools.value_or(debug_build));
    if (config.user_agent) webkit_settings_set_user_agent(settings, config.user_agent->c_str());
    if (config.background_throttling == BackgroundThrottling::disabled) disable_background_throttling(settings);
    return settings;
}

}  // namespace

// The view comes back with a floating reference, as GTK widgets do: the container it is put into
// takes ownership, and the state's pointer to it is a plain one. The context and the content
// manager can be set only at construction, so the scripts are added before the view exists.
std::shared_ptr<WebViewState> create_web_view(AppState& app, const WindowConfig& config,
                                              const std::vector<InitializationScript>& scripts,
                                              NavigationHandler navigation, NewWindowHandler new_window,
                                              std::string failure_page) {
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    for (const auto& script : scripts) {
        auto frames = script.frames == ScriptFrames::top_frame_only ? WEBKIT_USER_CONTENT_INJECT_TOP_FRAME
                                                                    : WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES;
        WebKitUserScript* user_script = webkit_user_script_new(
            script.source.c_str(), frames, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(content, user_script);
        webkit_user_script_unref(user_script);
    }
    WebKitSettings* settings = settings_for(config);
    auto* view =
        WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", app.web_context, "user-content-manager",
                                     content, "settings", settings, "is-ephemeral", config.incognito, nullptr));
    // The view holds references of its own by now; these are the ones from creating the two
    // objects.
    g_object_unref(settings);
    g_object_unref(content);

    // A colour that does not parse is ignored, and the engine's background stays.
    if (config.background_color) {
        GdkRGBA colour;
        if (gdk_rgba_parse(&colour, config.background_color->c_str()))
            webkit_web_view_set_background_color(view, &colour);
    }

    auto state = std::make_shared<WebViewState>();
    state->view = view;
    state->label = config.label;
    state->window_label = config.label;
    state->navigation = std::move(navigation);
    state->new_window = std::move(new_window);
    // Stored with the leading slash because the scheme handler compares whole paths: `failed.html`
    // becomes `/failed.html`, and a direct request for it gets a 404. This must come before the
    // name is moved into the state.
    if (!failure_page.empty()) app.failure_pages.insert("/" + failure_page);
    state->failure_page = std::move(failure_page);
    state->app = app.weak_self();
    // The signal handlers below get no user data; this slot is how they find the state.
    g_object_set_data_full(G_OBJECT(view), "shell-web-view", new std::shared_ptr<WebViewState>(state), free_state_slot);

    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
    g_signal_connect(view, "create", G_CALLBACK(on_create), nullptr);
    g_signal_connect(view, "load-failed-with-tls-errors", G_CALLBACK(on_tls_error), nullptr);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
    watch_failures(app, state);
    // Without these two handlers, dropped files reach the page like any other drag.
    if (config.drag_drop_enabled) {
        g_signal_connect(view, "drag-motion", G_CALLBACK(on_drag_motion_intercepted), nullptr);
        g_signal_connect(view, "drag-drop", G_CALLBACK(on_drag_drop_intercepted), nullptr);
    }
    return state;
}

void load_address(WebViewState& state, const std::string& address) {
    // Kept for reload_page, which needs it when the load never makes it into the history.
    state.sent_to = address;
    webkit_web_view_load_uri(state.view, address.c_str());
}

// After a first load that failed, the history has no current item and the engine has nothing to
// reload, so the last address asked for is loaded again. Once there is a current item, the
// ordinary reload applies to the page the user is on.
void reload_page(WebViewState& state) {
    WebKitBackForwardList* history = webkit_web_view_get_back_forward_list(state.view);
    if (webkit_back_forward_list_get_current_item(history) == nullptr && !state.sent_to.empty()) {
        load_address(state, state.sent_to);
        return;
    }
    webkit_web_view_reload(state.view);
}

// A view that already has a state, from create_web_view or an earlier call, keeps it, and the
// labels given here are then ignored.
WebView web_view_handle(WebKitWebView* view, const std::string& window_label, const std::string& webview_label) {
    if (auto state = state_of(view)) return WebViewState::handle(state);
    // Made elsewhere: only the handle's operations apply to it, none of the policies above.
    auto state = std::make_shared<WebViewState>();
    state->view = view;
    state->label = webview_label;
    state->window_label = window_label;
    g_object_set_data_full(G_OBJECT(view), "shell-web-view", new std::shared_ptr<WebViewState>(state), free_state_slot);
    // Its handles fail from the moment it is destroyed, as those of the application's web views do.
    g_signal_connect(view, "destroy", G_CALLBACK(+[](GtkWidget* widget, gpointer) {
                         // Handles may still hold the state after the view is gone; the null
                         // pointer is what their check looks for.
                         if (auto destroyed = state_of(WEBKIT_WEB_VIEW(widget))) destroyed->view = nullptr;
                     }),
                     nullptr);
    return WebViewState::handle(state);
}

}  // namespace detail

// The handle does not keep the view's state alive. It has its own copy of the label so that an
// error can still name the view when the state is gone.
WebView::WebView(std::weak_ptr<detail::WebViewCore> state, std::string label, std::string window_label)
    : state_(std::move(state)), label_(std::move(label)), window_label_(std::move(window_label)) {}

// The argument names the variable the macro declares, which cannot be parenthesised.
// NOLINTBEGIN(bugprone-macro-parentheses)
#define SHELL_WEBVIEW_OR_FAIL(state)                                            \
    auto state = std::static_pointer_cast<detail::WebViewState>(state_.lock()); \
    if (!state || !state->view) return common::fail("web view `" + label_ + "` no longer exists")
// NOLINTEND(bugprone-macro-parentheses)

common::result<std::string> WebView::url() const {
    // Declares `state` as a strong reference for the rest of the method, or returns the error from
    // here.
    SHELL_WEBVIEW_OR_FAIL(state);
    const char* uri = webkit_web_view_get_uri(state->view);
    return std::string(uri ? uri : "");
}

common::result<void> WebView::navigate(std::string_view url) {
    SHELL_WEBVIEW_OR_FAIL(state);
    // Success means that the load was started; how it ends is reported through the view's signals.
    detail::load_address(*state, std::string(url));
    return {};
}

common::result<void> WebView::reload() {
    SHELL_WEBVIEW_OR_FAIL(state);
    detail::reload_page(*state);
    return {};
}

namespace {

// Carries the callback through the engine's untyped data pointer; evaluation_finished takes
// ownership and frees it on both of its paths.
struct Evaluation {
    std::function<void(common::result<std::string>)> done;
};

void evaluation_finished(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Evaluation> evaluation(static_cast<Evaluation*>(data));
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
    if (!value) {
        std::string text = error ? error->message : "the script failed";
        g_clear_error(&error);
        evaluation->done(common::fail(text));
        return;
    }
    // `undefined` has no JSON form and is reported as `null`, as is a value whose conversion
    // yields no text. A script ending in `1 + 1` gives `2`, and one ending in `"a"` gives `"a"`
    // with its quotes.
    std::string json = "null";
    if (!jsc_value_is_undefined(value)) {
        if (char* text = jsc_value_to_json(value, 0)) {
            json = text;
            g_free(text);
        }
    }
    g_object_unref(value);
    evaluation->done(json);
}

}  // namespace

// The callback runs once: before this returns if the view is gone, otherwise later from the main
// loop with the result as JSON or the script's error. Callers must be ready for both, for instance
// by not holding a lock that the callback takes.
void WebView::evaluate_script(const std::string& source, std::function<void(common::result<std::string>)> done) const {
    auto state = std::static_pointer_cast<detail::WebViewState>(state_.lock());
    if (!state || !state->view) {
        done(common::fail("web view `" + label_ + "` no longer exists"));
        return;
    }
    webkit_web_view_evaluate_javascript(state->view, source.c_str(), static_cast<gssize>(source.size()), nullptr,
                                        nullptr, nullptr, evaluation_finished, new Evaluation{std::move(done)});
}

}  // namespace shell
