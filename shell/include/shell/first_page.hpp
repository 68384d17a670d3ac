#pragma once
// Start-up work that no page waits for, held back until the application's first page has loaded.
#include <functional>

#include "shell/app.hpp"

namespace shell {

// Main thread: `work` runs on the main thread once a page of the application has finished loading, after
// that page's frames (at once, at idle, if one already has). Until then both the processor and the main
// thread belong to the engine's start and the page. When no page ever finishes (no window, a server that
// never answers), it runs a few seconds after the first such request. It holds no reference to the
// application while it waits.
void after_first_page(const App& app, std::function<void(App& app)> work);

}  // namespace shell
