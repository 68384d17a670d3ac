#pragma once
// Handing work to the thread that runs a GLib main context.
#include <glib.h>

#include <functional>

namespace platform {

// Queues `work` to run once on `context` (the default context when null), at `priority`.
// Always queued, also from the thread that owns the context: g_main_context_invoke would run the
// work on the calling thread whenever the owner does not hold the context at that moment (before
// its loop runs, say). Work still queued when the context is finalised is destroyed unrun.
void post_to_main_context(GMainContext* context, std::function<void()> work, int priority = G_PRIORITY_DEFAULT);

}  // namespace platform
