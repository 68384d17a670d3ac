// Downloads of the application's pages: written under a hidden temporary name in the download folder and
// given their final, unused name only once complete; what failed leaves nothing behind.
#include <fcntl.h>
#include <glib/gstdio.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "common/error.hpp"
#include "common/expected.hpp"
#include "gtk.internal.hpp"
#include "platform/files.hpp"
#include "shell/downloads.hpp"

namespace shell::detail {
namespace {

struct DownloadState {
    std::weak_ptr<AppState> app;
    std::string directory{};
    std::string wanted{};     // the safe form of the suggested name
    std::string temporary{};  // the file being written, or empty before the destination is decided
    std::string window_label{};
    std::optional<common::Error> failure{};
};

void free_download_state(gpointer data) { delete static_cast<DownloadState*>(data); }

DownloadState* state_of(WebKitDownload* download) {
    return static_cast<DownloadState*>(g_object_get_data(G_OBJECT(download), "shell-download"));
}

// Moves the complete file to the first free numbered name. Never replaces a file: the kernel refuses
// the move when the name is taken, so a file that appeared meanwhile is safe too.
common::result<std::string> move_into_place(const DownloadState& state) {
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const std::string name = numbered_file_name(state.wanted, attempt);
        const std::string target = state.directory + "/" + name;
        auto moved = platform::move_without_replacing(state.temporary, target);
        if (!moved) return common::unexpected(std::move(moved).error());
        if (*moved) return name;
    }
    return common::fail("no free file name for " + state.wanted);
}

void report(const DownloadState& state, DownloadOutcome outcome) {
    auto app = state.app.lock();
    if (!app || !app->on_download) return;
    outcome.window_label = state.window_label;
    app->on_download(outcome);
}

gboolean on_decide_destination(WebKitDownload* download, char* suggested, gpointer) {
    DownloadState* state = state_of(download);
    if (!state) return FALSE;
    state->directory = download_directory();
    state->wanted = safe_file_name(suggested ? suggested : "");
    if (g_mkdir_with_parents(state->directory.c_str(), 0755) != 0) {
        state->failure =
            common::Error("cannot create the download folder " + state->directory + ": " + std::strerror(errno));
        webkit_download_cancel(download);
        return TRUE;
    }
    // Hidden while incomplete, and in the same folder so that the final move is a rename.
    std::string pattern = state->directory + "/." + state->wanted + ".XXXXXX.part";
    int fd = g_mkstemp_full(pattern.data(), O_WRONLY | O_CLOEXEC, 0644);
    if (fd < 0) {
        state->failure =
            common::Error("cannot write in the download folder " + state->directory + ": " + std::strerror(errno));
        webkit_download_cancel(download);
        return TRUE;
    }
    ::close(fd);
    state->temporary = pattern;
    char* uri = g_filename_to_uri(pattern.c_str(), nullptr, nullptr);
    // The temporary file is ours: the engine writes into it.
    webkit_download_set_allow_overwrite(download, TRUE);
    webkit_download_set_destination(download, uri);
    g_free(uri);
    return TRUE;
}

void on_failed(WebKitDownload* download, GError* error, gpointer) {
    DownloadState* state = state_of(download);
    if (!state || state->failure) return;
    if (!error) {
        state->failure = common::Error("the download failed");
        return;
    }
    std::string cause = g_quark_to_string(error->domain);
    cause.append(" ").append(std::to_string(error->code));
    const bool said = error->message != nullptr && *error->message != '\0';
    state->failure = common::Error(said ? error->message : "the download failed", common::Error(std::move(cause)));
}

void on_finished(WebKitDownload* download, gpointer) {
    DownloadState* state = state_of(download);
    if (!state) return;
    DownloadOutcome outcome;
    outcome.file_name = state->wanted;
    if (!state->failure && !state->temporary.empty()) {
        if (auto name = move_into_place(*state)) {
            outcome.saved = true;
            outcome.file_name = *name;
            outcome.path = state->directory + "/" + *name;
        } else {
            state->failure = std::move(name).error();
            state->failure->text.insert(0, "cannot save " + state->wanted + ": ");
        }
    }
    if (!outcome.saved) {
        // Nothing half-written stays behind.
        if (!state->temporary.empty()) ::unlink(state->temporary.c_str());
        outcome.error = state->failure.value_or(common::Error("the download failed"));
    }
    report(*state, outcome);
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer data) {
    auto* app = static_cast<AppState*>(data);
    auto* state = new DownloadState{.app = app->weak_self()};
    if (WebKitWebView* view = webkit_download_get_web_view(download)) {
        for (const auto& window : app->native_windows()) {
            if (window->webview && window->webview->view == view) state->window_label = window->label;
        }
    }
    g_object_set_data_full(G_OBJECT(download), "shell-download", state, free_download_state);
    g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), nullptr);
    g_signal_connect(download, "failed", G_CALLBACK(on_failed), nullptr);
    g_signal_connect(download, "finished", G_CALLBACK(on_finished), nullptr);
}

}  // namespace

void watch_downloads(AppState& app) {
    g_signal_connect(app.web_context, "download-started", G_CALLBACK(on_download_started), &app);
}

}  // namespace shell::detail
