// Round trips of a synchronous command without arguments through the whole Korvo bridge (page
// global, web extension, access gate, dispatcher, reply), against a bare user-message echo over the
// same engine channel, in the same page of the same run. The page measures both and sends its
// figures home over the echo channel; this program prints them as benchmark rows.
#include <gtk/gtk.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "config/app_config.hpp"
#include "gtk.internal.hpp"
#include "korvo/dispatcher.hpp"
#include "korvo/app.hpp"

namespace {

pid_t start_page_server() {
    int out[2];
    if (pipe(out) != 0) return -1;
    const std::string secrets = BENCH_DEV_SECRETS;
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        close(out[0]);
        execlp("python3", "python3", BENCH_PAGE_SERVER, BENCH_PAGE_DIR, (secrets + "/server.crt").c_str(),
               (secrets + "/server.key").c_str(), "8443", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(out[1]);
    char line[32] = {};
    FILE* stream = fdopen(out[0], "r");
    const bool ready = fgets(line, sizeof line, stream) != nullptr;
    fclose(stream);
    return ready ? pid : -1;
}

struct Bench {
    std::optional<shell::App> app;
    nlohmann::json figures;
};

// The UI half of the echo: answers every "bench-echo" with the JSON it carried, and takes the page's
// final figures.
gboolean on_message(WebKitWebView*, WebKitUserMessage* message, gpointer data) {
    if (g_strcmp0(webkit_user_message_get_name(message), "bench-echo") != 0) return FALSE;
    auto* bench = static_cast<Bench*>(data);
    GVariant* params = webkit_user_message_get_parameters(message);
    gsize size = 0;
    const auto* bytes = static_cast<const char*>(g_variant_get_fixed_array(params, &size, 1));
    if (size > 12 && std::string_view(bytes, 10) == R"({"report":)") {
        bench->figures = nlohmann::json::parse(std::string(bytes, size))["report"];
        bench->app->exit(0);
    }
    webkit_user_message_send_reply(
        message, webkit_user_message_new("bench-echo", g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, bytes, size, 1)));
    return TRUE;
}

}  // namespace

int main() {
    const pid_t server = start_page_server();
    if (server < 0) {
        std::fprintf(stderr, "bench/bridge: the page server did not start\n");
        return 1;
    }
    auto built = korvo::config::materialise(korvo::access_commands());
    if (!built) {
        std::fprintf(stderr, "bench/bridge: %s\n", built.error().text.c_str());
        return 1;
    }
    auto app = korvo::build_application(*built);
    if (!app) {
        std::fprintf(stderr, "bench/bridge: %s\n", app.error().text.c_str());
        return 1;
    }
    Bench bench{*app, {}};
    app->run([&bench](shell::App& running, shell::RunEvent& event) {
        if (event.kind != shell::RunEvent::Kind::ready) return;
        auto window = running.get_window("main");
        auto webview = window ? window->webview() : common::result<shell::WebView>(common::fail("no main window"));
        if (!webview) {
            std::fprintf(stderr, "bench/bridge: %s\n", webview.error().text.c_str());
            running.exit(1);
            return;
        }
        g_signal_connect(shell::detail::native_web_view(*webview), "user-message-received", G_CALLBACK(on_message),
                         &bench);
        // A page that cannot finish (no bridge in it, say) ends the run instead of hanging it.
        g_timeout_add_seconds(
            180,
            [](gpointer data) {
                static_cast<Bench*>(data)->app->exit(1);
                return G_SOURCE_REMOVE;
            },
            &bench);
    });
    kill(server, SIGTERM);
    waitpid(server, nullptr, 0);
    if (bench.figures.is_null()) {
        std::fprintf(stderr, "bench/bridge: the page sent no figures\n");
        return 1;
    }
    const auto& f = bench.figures;
    const double korvo_rate = f["korvoRate"], bare_rate = f["bareRate"];
    const double korvo_ms = f["korvoLatencyMs"], bare_ms = f["bareLatencyMs"];
    std::fprintf(stderr, "bench/bridge: korvo_clear_reminders answered %s\n", f["sample"].dump().c_str());
    std::printf("BENCH\tbridge: round trips/s, sync command without args\t%.0f\t%.0f\t%.3f\t>= 0.80\n", korvo_rate,
                bare_rate, korvo_rate / bare_rate);
    std::printf("BENCH\tbridge: median latency, ms\t%.4f\t%.4f\t%.3f\t<= 1.25\n", korvo_ms, bare_ms,
                korvo_ms / bare_ms);
    // The page's 10 ms timer must stay within 50 ms of its schedule whatever the load; the ratio to
    // the bare channel's figure is shown for reference.
    const double korvo_late = f["korvoBurstLateMs"], bare_late = f["bareBurstLateMs"];
    std::printf(
        "BENCH\tbridge: page timer lateness in a 10,000-call burst, worst ms\t%.1f\t%.1f\t%.3f\tKorvo <= 50 ms\n",
        korvo_late, bare_late, bare_late > 0 ? korvo_late / bare_late : 0.0);
    return 0;
}
