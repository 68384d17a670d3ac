/*
 * Puts the shell's bridge behind real web views in an ephemeral WebKit context, with a gate and a
 * command handler made for tests. `open` attaches a view and starts loading a page, and
 * `wait_report` turns the main loop until that page has sent its `report` call. The gate notes
 * calls in `seen` before deciding on them, and the handler settles replies at once, from a worker
 * thread, or not at all. The destructor joins those workers before it takes down views, bridge and
 * context.
 */
#include "bridge_harness.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <stdexcept>

namespace bridgetest {

std::string pages_dir() { return BRIDGE_TEST_PAGES; }
std::string dev_secrets_dir() { return BRIDGE_TEST_DEV_SECRETS; }

PageServer::PageServer()
    : server_("the page server", BRIDGE_TEST_SERVER,
              {pages_dir(), dev_secrets_dir() + "/server.crt", dev_secrets_dir() + "/server.key", "8443", "8445",
               "--http", "8080"}) {}

Harness::Harness(std::function<bool(const shell::Invocation&)> allow, std::vector<shell::Component> components) {
    // Being static, this runs once per process, and later harnesses reuse the first result.
    static const bool initialised = gtk_init_check(nullptr, nullptr);
    if (!initialised) throw std::runtime_error("no display");

    shell::BridgeSettings settings;
    settings.global_name = global_name;
    settings.components = std::move(components);
    settings.gate = [this, allow = std::move(allow)](const shell::Invocation& call) -> common::result<void> {
        // Noted before the decision, so `seen` holds refused calls too; tests count on this to
        // check which address a refused page called from.
        seen.push_back({call.command, call.origin});
        // `report` passes whatever `allow` says. Otherwise a page whose calls are all refused
        // could not deliver its findings, and `wait_report` would find nothing.
        if (call.command == "report" || allow(call)) return {};
        return common::fail("Command " + call.command + " not allowed");
    };
    settings.handler = [this](shell::Invocation& call, shell::Reply& reply) {
        bool handled = true;
        handle_test_command(call, reply, handled);
        return handled;
    };
    bridge_ = std::make_unique<shell::detail::GtkBridge>(std::move(settings));
    bridge_->set_app_info({"Bridge Test", "1.2.3", "", "", "org.example.bridgetest"});

    context_ = webkit_web_context_new_ephemeral();
    auto directory = shell::detail::GtkBridge::locate_extension_directory();
    if (!directory) throw std::runtime_error(directory.error().text);
    bridge_->configure(context_, *directory);
    GError* error = nullptr;
    GTlsCertificate* certificate = g_tls_certificate_new_from_file((dev_secrets_dir() + "/server.crt").c_str(), &error);
    if (!certificate) throw std::runtime_error(error->message);
    // The dev certificate is trusted for exactly the two loopback names the pages use.
    webkit_web_context_allow_tls_certificate_for_host(context_, certificate, "localhost");
    webkit_web_context_allow_tls_certificate_for_host(context_, certificate, "127.0.0.1");
    g_object_unref(certificate);
}

Harness::~Harness() {
    // Workers go first because they hold replies to calls from these views, and destroying a
    // thread that is still joinable ends the process.
    for (auto& worker : workers_) worker.join();
    // Let replies handed over by the workers reach their pages before the views go.
    run_until([] { return !g_main_context_pending(nullptr); });
    for (GtkWidget* window : windows_) {
        GtkWidget* view = gtk_bin_get_child(GTK_BIN(window));
        // Detached while the view is still alive, since destroying the window destroys its child
        // as well. The bridge goes only after its last view, and the context after the bridge.
        if (view) bridge_->detach(WEBKIT_WEB_VIEW(view));
        gtk_widget_destroy(window);
    }
    bridge_.reset();
    g_object_unref(context_);
}

WebKitWebView* Harness::open(const std::string& window_label, const std::string& url, const std::string& title) {
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window), 640, 480);
    // The new view carries a floating reference that `gtk_container_add` takes over, so the window
    // owns it and callers get a borrowed pointer, valid until the harness is destroyed.
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, nullptr));
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    // Attached before the load starts, so the bridge is in place for the first document. One label
    // serves as both window and web view label.
    bridge_->attach(view, window_label, window_label);
    gtk_widget_show_all(window);
    windows_.push_back(window);
    webkit_web_view_load_uri(view, url.c_str());
    return view;
}

bool Harness::run_until(const std::function<bool()>& done) {
    // A safety net against a hung test, not a speed requirement.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    // The condition is tried before the first turn of the loop and after each later one, so one
    // that already holds returns at once. Each turn blocks until there is something to dispatch,
    // which avoids spinning.
    while (!done()) {
        if (std::chrono::steady_clock::now() > limit) return false;
        g_main_context_iteration(nullptr, TRUE);
    }
    return true;
}

nlohmann::json Harness::wait_report(const std::string& name) {
    // Reports stay in the map, so asking for the same name again returns immediately. A report
    // that never came fails the test without stopping it, and the caller gets a null JSON value.
    const bool arrived = run_until([&] { return reports_.contains(name); });
    EXPECT_TRUE(arrived) << "the page never reported " << name;
    if (arrived && getenv("BRIDGE_TEST_VERBOSE"))
        fprintf(stderr, "%s: %s\n", name.c_str(), reports_[name].dump().substr(0, 3000).c_str());
    return arrived ? reports_[name] : nlohmann::json();
}

void Harness::handle_test_command(shell::Invocation& call, shell::Reply& reply, bool& handled) {
    // Null when the page sent bytes instead of JSON. `echo` relies on this to pick the other
    // alternative, and a `report` sent as bytes falls through to the last branch and counts as
    // unhandled.
    const auto* args = std::get_if<nlohmann::json>(&call.payload);
    if (call.command == "report" && args) {
        reports_[args->value("name", "")] = args->value("value", nlohmann::json());
        reply.resolve(nullptr);
    } else if (call.command == "whoami") {
        reply.resolve(call.origin.page_url);
    } else if (call.command == "echo") {
        if (args)
            reply.resolve(*args);
        else
            reply.resolve({{"bytes", std::get<std::vector<std::uint8_t>>(call.payload)}});
    } else if (call.command == "later") {
        // Settled from another thread: the answer has to find its way back to the main thread.
        workers_.emplace_back(
            [reply = std::move(reply), value = args ? *args : nlohmann::json()]() mutable { reply.resolve(value); });
    } else if (call.command == "after") {
        // Settled from another thread once `ms` have passed.
        const int ms = args ? args->value("ms", 0) : 0;
        // The thread gets its own copy of the arguments, since `args` points into a call that may
        // be gone once the handler returns. The destructor joins it, so a long `ms` also delays
        // teardown.
        workers_.emplace_back([reply = std::move(reply), value = args ? *args : nlohmann::json(), ms]() mutable {
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            reply.resolve(value);
        });
    } else if (call.command == "attack") {
        // Kept apart from `seen`: an entry here means the command got past the gate and reached
        // the handler.
        carried_out.push_back(call.origin);
        reply.resolve("carried out");
    } else if (call.command == "drop") {
        // Taken, then dropped unsettled.
    } else {
        // Leads to the "not found" answer. `drop` leaves this true and lets its reply go
        // unsettled, which the page sees as "ended without a reply".
        handled = false;
    }
}

}  // namespace bridgetest
