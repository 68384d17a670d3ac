/*
 * Asks the user, in a GTK dialog, whether an app may send notifications, and separately tracks
 * whether one of this process's windows is active. Both parts can be entered from another thread,
 * so their GTK work is handed to the default main context. A prompt travels as one heap object
 * from the returned callable through show_prompt to on_response, which reports the answer. The
 * focus part keeps its result in an atomic flag that emission hooks refresh.
 */
#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include <atomic>
#include <memory>
#include <mutex>
#include <utility>

#include "platform/permission_prompt.hpp"
#include "x11.process_window.hpp"

namespace platform {
namespace {

// Allocated by the prompt callable, passed on as a raw pointer, and freed in on_response.
struct PromptCall {
    std::string app_name;
    PermissionDecided decided;
    std::optional<pid_t> asker;
};

// A dialog of its own process, attached to the asking app's window: modal to it, kept above it by the
// window manager, and without a taskbar entry of its own. Returns false when there is no such window.
bool attach_to_asker(GtkWidget* dialog, std::optional<pid_t> asker) {
#ifdef GDK_WINDOWING_X11
    if (!asker) return false;
    GdkDisplay* display = gtk_widget_get_display(dialog);
    const std::optional<unsigned long> window = x11_window_of_process(display, *asker);
    if (!window) return false;
    GdkWindow* parent = gdk_x11_window_foreign_new_for_display(display, *window);
    if (parent == nullptr) return false;  // gone since it was found
    // The dialog has no GdkWindow until it is realized, and the transient hint is set on that
    // window before it is shown.
    gtk_widget_realize(dialog);
    gdk_window_set_transient_for(gtk_widget_get_window(dialog), parent);
    // Ties our reference on the foreign window to the dialog, which releases it when it goes away.
    g_object_set_data_full(G_OBJECT(dialog), "platform-prompt-parent", parent, g_object_unref);
    gtk_window_set_skip_taskbar_hint(GTK_WINDOW(dialog), TRUE);
    return true;
#else
    (void)dialog;
    (void)asker;
    return false;
#endif
}

// Takes ownership of the call and removes the dialog before reporting, so the callback runs with
// the question already gone. Closing the window without pressing a button gives neither response
// and is reported as nothing, not as a refusal.
void on_response(GtkDialog* dialog, gint response, gpointer data) {
    std::unique_ptr<PromptCall> call(static_cast<PromptCall*>(data));
    gtk_widget_destroy(GTK_WIDGET(dialog));
    if (response == GTK_RESPONSE_ACCEPT)
        call->decided(true);
    else if (response == GTK_RESPONSE_REJECT)
        call->decided(false);
    else
        call->decided(std::nullopt);
}

gboolean show_prompt(gpointer data) {
    auto* call = static_cast<PromptCall*>(data);
    const std::string name = call->app_name.empty() ? std::string("This app") : call->app_name;
    // The name is passed as an argument, not as part of the format, so a percent sign in it is
    // shown as it stands.
    GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE,
                                               "“%s” would like to send you notifications.", name.c_str());
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog),
                                             "Notifications may include alerts and sounds. You can change this later.");
    gtk_window_set_title(GTK_WINDOW(dialog), permission_prompt_title);
    gtk_dialog_add_button(GTK_DIALOG(dialog), "_Don’t Allow", GTK_RESPONSE_REJECT);
    gtk_dialog_add_button(GTK_DIALOG(dialog), "_Allow", GTK_RESPONSE_ACCEPT);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    // With no window of the app to stay with, the question must still not hide behind other windows.
    if (!attach_to_asker(dialog, call->asker)) gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
    g_signal_connect(dialog, "response", G_CALLBACK(on_response), call);
    gtk_widget_show_all(dialog);
    gtk_window_present(GTK_WINDOW(dialog));
    // Returning the opposite would make the main context call this again and open a second dialog
    // with the same call object.
    return G_SOURCE_REMOVE;
}

// Written on the main context and read from whichever thread calls gtk_app_in_front.
std::atomic<bool> app_in_front{false};

void refresh_in_front() {
    bool active = false;
    GList* windows = gtk_window_list_toplevels();
    for (GList* item = windows; item != nullptr; item = item->next) {
        if (gtk_window_is_active(GTK_WINDOW(item->data))) active = true;
    }
    // Frees the list only; the windows in it still belong to GTK.
    g_list_free(windows);
    app_in_front.store(active);
}

gboolean refresh_when_idle(gpointer) {
    refresh_in_front();
    return G_SOURCE_REMOVE;
}

// Runs before the window's own handlers have updated its state, so the answer is worked out after.
gboolean on_focus_change(GSignalInvocationHint*, guint n_params, const GValue* params, gpointer) {
    // The hook sits on a GtkWidget signal, so it also sees focus changes of entries and buttons;
    // only those whose emitter, the first parameter, is a window matter.
    if (n_params > 0 && G_VALUE_HOLDS_OBJECT(&params[0]) && GTK_IS_WINDOW(g_value_get_object(&params[0]))) {
        g_idle_add(refresh_when_idle, nullptr);
    }
    return TRUE;  // keep the hook
}

gboolean install_focus_watch(gpointer) {
    // The signals are registered when the widget class is initialised. Loading the window class
    // first makes the lookups below work even if no window was created yet.
    g_type_class_unref(g_type_class_ref(GTK_TYPE_WINDOW));
    for (const char* signal : {"focus-in-event", "focus-out-event"}) {
        g_signal_add_emission_hook(g_signal_lookup(signal, GTK_TYPE_WIDGET), 0, on_focus_change, nullptr, nullptr);
    }
    // The hooks report only later changes, so the present state is read once here.
    refresh_in_front();
    return G_SOURCE_REMOVE;
}

}  // namespace

PermissionPrompt gtk_permission_prompt(std::function<std::optional<pid_t>()> asker) {
    return [asker = std::move(asker)](const std::string& app_name, PermissionDecided decided) {
        // The asker is looked up now, on the calling thread, before the dialog is handed over.
        g_main_context_invoke(nullptr, show_prompt,
                              new PromptCall{app_name, std::move(decided), asker ? asker() : std::nullopt});
    };
}

// The first call installs the watch, once, as repeated hooks would pile up. From another thread it
// may return false until the main loop has run the installation.
bool gtk_app_in_front() {
    static std::once_flag installed;
    std::call_once(installed, [] { g_main_context_invoke(nullptr, install_focus_watch, nullptr); });
    return app_in_front.load();
}

}  // namespace platform
