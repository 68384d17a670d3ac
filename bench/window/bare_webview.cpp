// Baseline for bench/window: a window of the same size with a web view that loads one address, and
// nothing else.
//   bare_webview ADDRESS [CERTIFICATE]
// With CERTIFICATE (a PEM file), the server's certificate is trusted for the address's host and every
// other certificate check stays on, as a program that keeps them must do for a server its own authority
// signed: the baseline the goal rows use. Without it, certificate errors are ignored altogether. That
// also changes when the engine starts its network process: with the errors ignored, not when the web
// view is made but only once the load has been requested.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>

namespace {

bool trust_for_host(WebKitWebContext* context, const char* address, const char* certificate_file) {
    GError* error = nullptr;
    GTlsCertificate* certificate = g_tls_certificate_new_from_file(certificate_file, &error);
    GUri* uri = g_uri_parse(address, G_URI_FLAGS_NONE, nullptr);
    const bool usable = certificate && uri && g_uri_get_host(uri);
    if (usable) {
        webkit_web_context_allow_tls_certificate_for_host(context, certificate, g_uri_get_host(uri));
    } else {
        std::fprintf(stderr, "bare_webview: cannot trust %s for %s: %s\n", certificate_file, address,
                     error ? error->message : "no host in the address");
    }
    g_clear_error(&error);
    if (uri) g_uri_unref(uri);
    if (certificate) g_object_unref(certificate);
    return usable;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    gtk_init(&argc, &argv);
    WebKitWebContext* context = webkit_web_context_get_default();
    if (argc > 2) {
        if (!trust_for_host(context, argv[1], argv[2])) return 2;
    } else {
        webkit_website_data_manager_set_tls_errors_policy(webkit_web_context_get_website_data_manager(context),
                                                          WEBKIT_TLS_ERRORS_POLICY_IGNORE);
    }
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1280, 832);
    GtkWidget* view = webkit_web_view_new_with_context(context);
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
