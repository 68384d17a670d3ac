#pragma once
// The GTK/WebKitGTK backend's state behind the public handles. Backend-internal: only the backend's
// files (and tests that reach the toolkit's objects) include this header. Everything here lives on the main thread.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app_core.hpp"
#include "shell/app.hpp"
#include "shell/downloads.hpp"
#include "shell/extension.hpp"
#include "shell/window.hpp"

namespace shell::detail {

struct AppState;
struct FindBar;      // gtk.find_bar.cpp
struct PlaceMemory;  // gtk.window_place.cpp

// A host whose certificate is checked against the extra authorities ahead of its first load.
struct VouchedHost {
    std::string host;
    int port = 443;
    std::mutex mutex;                        // the fields below are written by the worker that checks the host
    GTlsCertificate* certificate = nullptr;  // the certificate the extra authorities vouched for, or null
    bool checked = false;                    // the worker has finished, whatever it found
    bool applied = false;                    // the engine trusts the certificate for the host
    ~VouchedHost() {
        if (certificate) g_object_unref(certificate);
    }
};

// Why a window shows its own failure page instead of the page it was loading.
enum class FailureKind { offline, certificate, crashed };

// The failure page of one web view: what it is shown for, where it returns to, and its retries.
struct FailureState {
    FailureKind kind = FailureKind::offline;
    std::string address;          // the web address the user was on or going to; loaded again on a retry
    std::string detail;           // the engine's own account of the failure, shown small
    bool pending = false;         // shown once the failed load has finished
    bool loading_page = false;    // the failure page's own load is under way
    bool shown = false;           // the view shows the failure page
    int attempts = 0;             // automatic retries since the failure
    guint retry_source = 0;       // the timer of the next automatic retry, or 0
    std::vector<gint64> crashes;  // monotonic times (microseconds) of the web process's recent crashes
};

struct WebViewState final : WebViewCore {
    WebKitWebView* view = nullptr;  // owned by its window's widget tree
    std::weak_ptr<AppState> app;
    std::vector<std::string> tls_hosts_allowed;  // hosts this view already retried after a TLS failure
    std::string retry_uri;                       // loaded again once the failed load has finished
    std::string sent_to;                         // the address of the shell's latest load (load_address)
    std::string content_origin;                  // of the window's content address; "null" when it has none
    FailureState failure;
};

struct WindowState final : WindowCore {
    GtkWindow* window = nullptr;  // owned by GTK; destroyed with the window
    std::shared_ptr<WebViewState> webview;
    std::weak_ptr<AppState> app;
    GtkWidget* notices = nullptr;               // the stack of in-window notices over the web view, oldest first
    std::shared_ptr<FindBar> find_bar;          // the find bar over the page, or null
    std::shared_ptr<PlaceMemory> place_memory;  // where the window's place is kept across runs, or null
    gulong reveal_handler = 0;                  // on the web view: shows the window at its page's first paint
    guint reveal_timeout = 0;                   // shows it anyway if the page takes too long

    static Window handle(const std::shared_ptr<WindowState>& state) { return Window(state, state->label); }
};

inline std::shared_ptr<WindowState> native(const std::shared_ptr<WindowCore>& window) {
    return std::static_pointer_cast<WindowState>(window);
}

struct AppState final : AppCore {
    GtkApplication* application = nullptr;
    WebKitWebContext* web_context = nullptr;
    GTlsDatabase* extra_trust = nullptr;                      // from context.extra_ca_file, or null
    std::vector<std::shared_ptr<VouchedHost>> vouched_hosts;  // windows' hosts checked against extra_trust ahead
    std::set<std::string> failure_pages;                      // asset keys ("/failure.html") of windows' failure pages

    bool hidden_mode = false;      // no window is on screen: caches are kept small (see watch_visibility)
    bool first_load_done = false;  // some page has finished loading (wkg.first_load.cpp)
    std::vector<std::function<void()>> after_first_load;  // waiting for it
    guint first_load_limit = 0;                           // runs them anyway when no page ever finishes
    guint trim_source = 0;

    std::weak_ptr<AppState> weak_self() { return std::static_pointer_cast<AppState>(shared_from_this()); }
    std::vector<std::shared_ptr<WindowState>> native_windows() const {
        std::vector<std::shared_ptr<WindowState>> all;
        for (const auto& window : windows) all.push_back(native(window));
        return all;
    }
    std::shared_ptr<WindowState> find_window(std::string_view label) const {
        return native(AppCore::find_window(label));
    }
    std::shared_ptr<WindowState> find_window(GtkWindow* window) const;

    int run_loop() override;
    void quit_loop() override;
    void destroy_windows() override;
    void release_instance() override;
    common::result<Window> create_native_window(const WindowBuilder& builder) override;
};

struct Access {
    static std::shared_ptr<WebViewState> state(const WebView& webview) {
        return std::static_pointer_cast<WebViewState>(webview.state_.lock());
    }
    static std::shared_ptr<WindowState> state(const Window& window) { return native(window.state_.lock()); }
    static std::shared_ptr<AppState> state(const App& app) { return std::static_pointer_cast<AppState>(app.state_); }
};

// Whether the window system has `flag` set on the window now (false before the window is realised).
inline bool has_state(GtkWindow* window, GdkWindowState flag) {
    GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window));
    return native && (gdk_window_get_state(native) & flag) != 0;
}

// Handles to a web view and to the window it is in, whoever made them: the application's own come with
// their state; a web view handed to the bridge directly gets a state of its own, kept on the view (and
// its window's on the window) for as long as the object lives. No window when the view is in none.
WebView web_view_handle(WebKitWebView* view, const std::string& window_label, const std::string& webview_label);
std::optional<Window> window_handle(WebKitWebView* view, const std::string& window_label,
                                    const std::string& webview_label);

// The platform objects behind handles, for code inside shell/ (the command bridge, tests of the shell).
WebKitWebView* native_web_view(const WebView& webview);
GtkWindow* native_window(const Window& window);
std::shared_ptr<AppState> app_state(const App& app);

// The text every operation of a window's handle fails with once the window is gone.
inline std::string gone(const std::string& label) { return "window `" + label + "` no longer exists"; }

// Puts the window's content under the place where its notices appear (see Window::show_notice).
GtkWidget* wrap_with_notices(WindowState& window, GtkWidget* content);

// Builds the standard menu bar and its actions on the application.
void install_standard_menu(AppState& app);
void add_window_actions(AppState& app, GtkApplicationWindow* window);

// The window's own commands that keys reach only after the page has had them and not prevented their
// default: one action each, and the keys that ask for it. The menu shows the first key of each.
struct PageFirstCommand {
    const char* action;  // a window action ("win." + action)
    const char* label;   // the menu item, where there is one
    const char* keys[3];
};
inline constexpr PageFirstCommand page_first_commands[] = {
    {"reload", "Reload", {"<Primary>r", "F5", nullptr}},
    {"find", "Find…", {"<Primary>f", nullptr, nullptr}},
    {"find-next", "Find Next", {"<Primary>g", nullptr, nullptr}},
    {"find-previous", "Find Previous", {"<Primary><Shift>g", nullptr, nullptr}},
    {"print", "Print…", {"<Primary>p", nullptr, nullptr}},
};
const PageFirstCommand& page_first_command(std::string_view action);
// Adds the page-first commands' actions to the window and routes their keys (gtk.window_commands.cpp).
void add_page_first_commands(AppState& app, const std::shared_ptr<WindowState>& window);

// The find bar, floating over the top of the page (gtk.find_bar.cpp).
void add_find_bar(WindowState& window, GtkOverlay* overlay);
void open_find_bar(WindowState& window);
void find_again(WindowState& window, bool forward);
// Closes the bar if it is open; false when it was not.
bool close_find_bar(WindowState& window);

// Restores the window's place from the last run, before it is first shown, and keeps it up to date
// (gtk.window_place.cpp).
void remember_place(AppState& app, const std::shared_ptr<WindowState>& window);

// The web context of the application, its pages' data (cookies included, on disk) in the user's data
// directory under the application's identifier; website_data_directory is that folder.
WebKitWebContext* create_web_context(const AppInfo& info);
std::string website_data_directory(const AppInfo& info);

// The failure page: watches the view's loads, its web process and the network, and shows the page
// (`state.failure_page`) for a load that could not reach its server, with retries, or after repeated
// crashes. Without a failure page a crash reloads, unless it is the second within a minute.
void watch_failures(AppState& app, const std::shared_ptr<WebViewState>& state);
// A certificate failure that no extra trust covers: shows the failure page; false if the view has none.
bool show_certificate_failure(AppState& app, WebViewState& state, const char* failing_uri, GTlsCertificateFlags errors);
// The plain bytes of an asset (Brotli-stored ones decompressed).
common::result<std::string> decode_asset(const Asset& asset);

// Keeps the memory of an application without a window on screen small, and restores the caches when one
// is shown again.
void watch_visibility(AppState& app, GtkWindow* window);

// Saves the pages' downloads in the download folder and reports each outcome to on_download.
void watch_downloads(AppState& app);

// Turns on spell-checking of text fields in the user's languages (wkg.spelling.cpp).
void enable_spell_checking(WebKitWebContext* context);

// Start-up work the first page does not need (wkg.first_load.cpp): runs on the main thread, at idle, once
// a page of any window has finished loading (or failed to), or a few seconds after it was asked for if no
// page finishes by then; at the next idle if that has already happened.
void after_first_load(AppState& app, std::function<void()> work);
// The web views tell it here when a load has ended.
void load_ended(AppState& app);

// A window that is to be visible comes on screen with its page (gtk.window_reveal.cpp): it is realised at
// once, so that the page loads, and shown when the page's first document commits, which the engine paints
// right after it is on screen, or after a short while if the page is slow; never as an empty frame ahead
// of the page. A show or hide asked for in between decides instead.
void reveal_with_page(AppState& app, const std::shared_ptr<WindowState>& window);
void cancel_reveal(WindowState& window);

// Serves the asset table on the shell's own scheme.
void register_local_scheme(AppState& app);

// Answers the engine's permission requests of the view: pointer lock for the top-level document of the
// content address's origin only (see wkg.permissions.cpp), nothing else.
void guard_permissions(WebViewState& state, const std::string& content_address);

// Makes the web view for a window; the caller packs it into the window.
std::shared_ptr<WebViewState> create_web_view(AppState& app, const WindowConfig& config,
                                              const std::vector<InitializationScript>& scripts,
                                              NavigationHandler navigation, NewWindowHandler new_window,
                                              std::string failure_page);
// Every load the shell starts goes through here, which keeps its address: until a page commits, the
// engine holds nothing it could reload. A web process that ends that early takes the view's address
// and pending load with it, leaving a blank view that a reload does not bring back.
void load_address(WebViewState& state, const std::string& address);
// Reloads the view's page or, while none has committed, loads the address last sent to it.
void reload_page(WebViewState& state);

// On a TLS failure of a top-frame load: trusts the peer for its host if the extra authorities vouch
// for it, and has the address loaded again once the failed load has finished. Returns whether it will.
bool retry_with_extra_trust(AppState& app, WebViewState& view, const char* failing_uri, GTlsCertificate* certificate);

// Before the first load, so that it need not fail first: fetches the certificate an https address's host
// presents, on a worker thread, and keeps it when the extra authorities vouch for it for that host,
// exactly as the retry above checks it.
void vouch_ahead(AppState& app, const std::string& address);
// Trusts, on the main thread, every certificate vouched for so far (a later one is trusted when it arrives).
void apply_vouched(AppState& app);

}  // namespace shell::detail
