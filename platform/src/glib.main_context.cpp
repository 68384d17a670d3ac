/*
 * Runs a callable once on a GLib main loop through an idle source, which owns the heap copy and
 * deletes it when the source is destroyed.
 */
#include "platform/glib.main_context.hpp"

namespace platform {

void post_to_main_context(GMainContext* context, std::function<void()> work, int priority) {
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, priority);
    g_source_set_callback(
        source,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(work)),
        [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    // A null context means the default one. Attaching takes its own reference, so ours can be
    // dropped next.
    g_source_attach(source, context ? context : g_main_context_default());
    g_source_unref(source);
}

}  // namespace platform
